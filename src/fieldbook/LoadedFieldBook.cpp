// SPDX-License-Identifier: GPL-3.0-or-later
#include "fieldbook/LoadedFieldBook.h"

#include "core/Errors.h"
#include "fieldbook/TraitAnalysis.h"

namespace varnel::fieldbook {

// Holds at most one field book, with the chosen trait and that trait's fit. Loading detects the
// layout, reads the plots and fits the trait in local variables; the members are replaced only
// once all of that has succeeded, and changed() comes last, so listeners find a book, an index and
// a fit that belong together.
bool LoadedFieldBook::load(const sheet::Variant& block, const Source& source, QChar decimalSeparator,
                           const QString& trait)
{
    const std::optional<Layout> layout = detectLayout(block, source);
    if (!layout) {
        forget();
        return false;
    }
    FieldBook book = readFieldBook(block, *layout, decimalSeparator, source);
    int chosen = 0;
    if (!trait.isEmpty()) {
        const std::optional<int> named = traitNamed(book, trait);
        if (!named) {
            QStringList names;
            for (const Trait& t : book.traits)
                names << QStringLiteral("\"%1\"").arg(t.name);
            throw Error(QStringLiteral("o caderno de campo não tem o caráter \"%1\"; tem %2.")
                            .arg(collapsedHeading(trait), names.join(QStringLiteral(", "))));
        }
        chosen = *named;
    }
    stats::TrialFit fit = fitTrait(book, chosen);
    m_book = std::move(book);
    m_trait = chosen;
    m_fit = std::move(fit);
    emit changed();
    return true;
}

void LoadedFieldBook::forget()
{
    // With no book held there is no signal, so loading two sheets of means in a row does not
    // notify twice.
    if (!m_book)
        return;
    m_book.reset();
    m_trait = 0;
    m_fit = {};
    emit changed();
}

QString LoadedFieldBook::traitName() const
{
    // The index needs no check: fitTrait has already reached this trait through at() before
    // m_trait is set.
    return m_book ? m_book->traits[std::size_t(m_trait)].name : QString();
}

QString LoadedFieldBook::notice() const
{
    return m_book ? readingNotice(*m_book) : QString();
}

void LoadedFieldBook::chooseTrait(int trait)
{
    if (!m_book || trait < 0 || trait >= int(m_book->traits.size()))
        return;
    stats::TrialFit fit = fitTrait(*m_book, trait);
    m_trait = trait;
    m_fit = std::move(fit);
    emit changed();
}

std::optional<int> LoadedFieldBook::traitNamed(const FieldBook& book, const QString& asked)
{
    const QString key = headingKey(asked);
    for (int t = 0; t < int(book.traits.size()); ++t) {
        const QString& name = book.traits[std::size_t(t)].name;
        // The first match in book order wins: "altura" finds "Altura (cm)" by its short name, even
        // if "Altura (m)" follows.
        if (key == headingKey(name) || key == headingKey(shortTraitName(name)))
            return t;
    }
    return std::nullopt;
}

} // namespace varnel::fieldbook
