// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRect>
#include <QWidget>
#include <thread>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace varnel::ui {

#if QT_CONFIG(xcb)
namespace {

// Asks the X server, over Qt's own connection, which windows lie above one of the program's and
// what frame the window manager will give it. CoveringWindows::over takes a snapshot of window
// ids, and waitUntilOnlyThese repeats the same query until no id outside that snapshot remains.
// frameExtentsBeforeMapping sends a request and then polls the window for the property that
// answers it. Both waits sleep in the calling thread and process no Qt events meanwhile. XCB
// replies are malloc'd and belong to the caller, so each is held in a Reply that frees it.
struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* x11Connection()
{
    // The interface is null when Qt runs on another platform, such as Wayland, so callers must
    // test the result. Qt owns the connection; it must not be closed here.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

QRect outerRect(const xcb_get_geometry_reply_t& g)
{
    // X gives width and height without the border: 100 wide with a border of 2 covers 104.
    // Positions are relative to the parent, so only siblings' rectangles can be compared.
    return QRect(g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width);
}

// The ids of the mapped windows that lie over `widget`'s top-level window, frame included,
// in stacking order; nullopt when the server cannot say.
std::optional<std::vector<std::uint32_t>> coveringIds(xcb_connection_t* c, QWidget* widget)
{
    // Up from the window to the child of the root: the frame when a window manager framed it.
    xcb_window_t top = xcb_window_t(widget->window()->winId());
    xcb_window_t root = XCB_WINDOW_NONE;
    // Stacking order exists only among siblings, so the climb ends at the direct child of the
    // root. A window without a frame ends it on the first pass.
    for (int depth = 0;; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree || depth > 32)
            return std::nullopt;
        root = tree->root;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    Reply<xcb_get_geometry_reply_t> ownGeometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    Reply<xcb_query_tree_reply_t> stack(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!ownGeometry || !stack)
        return std::nullopt;
    const QRect own = outerRect(*ownGeometry);

    // The root's children run from the bottom of the stack to its top.
    const xcb_window_t* children = xcb_query_tree_children(stack.get());
    const int count = xcb_query_tree_children_length(stack.get());
    const auto ownPlace = std::find(children, children + count, top);
    // The tree may have changed since the climb. A window no longer under the root gives
    // "unknown", not "nothing covers it".
    if (ownPlace == children + count)
        return std::nullopt;
    // With children A, B, top, C, D this keeps C and D.
    std::vector<xcb_window_t> above(ownPlace + 1, children + count);

    // Ask everything first, then read the answers: one round trip for all of them.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (xcb_window_t w : above) {
        attributeCookies.push_back(xcb_get_window_attributes(c, w));
        geometryCookies.push_back(xcb_get_geometry(c, w));
    }
    std::vector<std::uint32_t> covering;
    for (std::size_t i = 0; i < above.size(); ++i) {
        // Index i ties both cookies to above[i]. Both replies are collected before either is
        // tested, so none stays unclaimed on the connection.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (!attributes || !geometry) // gone meanwhile
            continue;
        // Input-only windows have no pixels and cannot hide anything.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        // Bounding rectangles are compared, so a shaped or translucent window counts as covering
        // too.
        if (outerRect(*geometry).intersects(own))
            covering.push_back(above[i]);
    }
    return covering;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The server creates a name it does not know, so XCB_ATOM_NONE here means that the request
    // failed.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool windowManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature)
{
    const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, false, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    // A property that is not set comes back with format 0 and fails this test as well.
    if (!list || list->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
    // The length is in bytes, four to an atom: 240 bytes hold 60 atoms.
    const int count = xcb_get_property_value_length(list.get()) / 4;
    return std::find(atoms, atoms + count, feature) != atoms + count;
}

} // namespace
#endif

CoveringWindows CoveringWindows::over(QWidget* window)
{
    CoveringWindows result;
#if QT_CONFIG(xcb)
    if (xcb_connection_t* c = x11Connection(); c && window && window->isVisible()) {
        if (auto ids = coveringIds(c, window)) {
            result.m_windows = std::move(*ids);
            // Tells an empty snapshot, where nothing covered the window, from one that could not
            // be taken; the latter makes the wait return at once.
            result.m_known = true;
        }
    }
#else
    Q_UNUSED(window);
#endif
    return result;
}

bool CoveringWindows::waitUntilOnlyThese(QWidget* window, std::chrono::milliseconds limit) const
{
#if QT_CONFIG(xcb)
    xcb_connection_t* c = x11Connection();
    if (!m_known || !c || !window || !window->isVisible())
        return true;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The query precedes the time test, so even a limit of zero gets one look.
        const auto now = coveringIds(c, window);
        if (!now)
            return true; // nothing more to learn
        // Earlier windows may have gone; only new ids hold up the wait. After a snapshot of {5,
        // 9}, {9} passes and {9, 12} waits.
        const bool onlyEarlier = std::all_of(now->begin(), now->end(), [this](std::uint32_t id) {
            return std::find(m_windows.begin(), m_windows.end(), id) != m_windows.end();
        });
        if (onlyEarlier)
            return true;
        if (waited.hasExpired(limit.count()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(limit);
    return true;
#endif
}

std::optional<QMargins> frameExtentsBeforeMapping(QWidget* window, std::chrono::milliseconds limit)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return std::nullopt;
    // winId() creates the native window if there is none yet, which gives the server an id to
    // answer for before mapping.
    const xcb_window_t w = xcb_window_t(window->window()->winId());
    const xcb_window_t root = rootOf(c, w);
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    // A window manager that does not list the request would not be expected to answer, and the
    // loop would use up the whole limit.
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !windowManagerSupports(c, root, request))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = request;
    // Window manager requests go to the root with these two masks, which is how the manager
    // receives them.
    xcb_send_event(c, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Reply<xcb_get_property_reply_t> value(xcb_get_property_reply(
            c, xcb_get_property(c, false, w, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        // Four 32-bit values make 16 bytes. Until the property is set the format is 0 and the loop
        // goes on.
        if (value && value->format == 32 && xcb_get_property_value_length(value.get()) == 16) {
            // QMargins takes left, top, right, bottom, so the middle two change places: 4, 4, 28,
            // 4 becomes QMargins(4, 28, 4, 4).
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
            // left, right, top, bottom
            return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        }
        if (waited.hasExpired(limit.count()))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(limit);
    return std::nullopt;
#endif
}

} // namespace varnel::ui
