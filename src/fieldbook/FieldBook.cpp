// SPDX-License-Identifier: GPL-3.0-or-later
#include "fieldbook/FieldBook.h"

#include "core/Errors.h"
#include "core/NumberText.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace varnel::fieldbook {

namespace {

using sheet::Variant;

// What a heading says its column holds.
enum class Role {
    // The zero value, returned by roleOf for a heading it doesn't know. Such a column is not
    // refused: detectLayout makes it a trait candidate unless it looks like a date heading.
    None,
    Population,
    Generation,
    Block,
    Treatment,
    TraitName,
    Value,
    Identifier,
    Position,
    Notes,
    Environment,
    // Sizes the arrays that are indexed by role, so it has to stay last; a role placed after it
    // would index past their end.
    Count
};

// Looks up the form that headingKey gives: accents dropped, underscores turned into spaces, case
// folded. A word added here must be written in that form or it will never match: "plot id" serves
// "Plot_ID", and "geracao" serves "Geração".
Role roleOf(const QString& key)
{
    // Built once, at the first call, and only read afterwards. Inserting replaces, so a word
    // listed under two roles would take the later one.
    static const QHash<QString, Role> roles = [] {
        QHash<QString, Role> r;
        const auto add = [&r](Role role, std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                r.insert(QString::fromUtf8(key), role);
        };
        add(Role::Population, {"populacao", "pop", "cultivar", "genotipo", "familia", "progenie", "population",
                               "genotype", "entry"});
        add(Role::Generation, {"geracao", "ger", "generation", "gen"});
        add(Role::Block, {"bloco", "repeticao", "rep", "block", "replicate"});
        add(Role::Treatment, {"trt", "tratamento", "treatment"});
        add(Role::TraitName, {"carater", "variavel", "trait", "variable"});
        add(Role::Value, {"valor", "value"});
        add(Role::Identifier, {"parcela", "plot", "plot id", "id", "nº", "n°", "numero", "plots"});
        add(Role::Position, {"linha", "coluna", "fileira", "row", "column", "col", "range"});
        add(Role::Notes, {"obs", "observacao", "observacoes", "nota", "notas", "comentario", "comentarios",
                          "notes", "comments", "remarks"});
        add(Role::Environment, {"local", "ambiente", "ano", "safra", "epoca", "environment", "env", "location",
                                "site", "year", "season"});
        return r;
    }();
    return roles.value(key, Role::None);
}

// A prefix test, so that "data de colheita" counts as well as "data". detectLayout asks it only
// after roleOf has found no role, and then leaves the column out without looking at its cells.
bool isDateHeading(const QString& key)
{
    return key.startsWith(QStringLiteral("data")) || key.startsWith(QStringLiteral("date"));
}

// The columns whose cells say which plot a row is: never a trait.
bool isKeyRole(Role role)
{
    // Each of these roles may head one column at most: detectLayout refuses a second one, while
    // identifiers, positions and notes may repeat. A trait name or value column without its
    // partner is handed back to the trait candidates there.
    return role == Role::Population || role == Role::Generation || role == Role::Block ||
           role == Role::Treatment || role == Role::TraitName || role == Role::Value;
}

QString roleName(Role role)
{
    switch (role) {
    case Role::Population:
        return QStringLiteral("população");
    case Role::Generation:
        return QStringLiteral("geração");
    case Role::Block:
        return QStringLiteral("bloco");
    case Role::Treatment:
        return QStringLiteral("tratamento");
    case Role::TraitName:
        return QStringLiteral("caráter");
    case Role::Value:
        return QStringLiteral("valor");
    case Role::Identifier:
        return QStringLiteral("parcela");
    default:
        return {};
    }
}

// Without a default case, compilers that warn about unhandled enumerators can point here when a
// reason is added. The return after the switch covers a value outside the enumeration.
QString reasonText(LeftOutReason reason)
{
    switch (reason) {
    case LeftOutReason::Identifier:
        return QStringLiteral("identificação");
    case LeftOutReason::Position:
        return QStringLiteral("posição no campo");
    case LeftOutReason::Date:
        return QStringLiteral("data");
    case LeftOutReason::Text:
        return QStringLiteral("texto");
    case LeftOutReason::Empty:
        return QStringLiteral("vazia");
    case LeftOutReason::UnusedInLongLayout:
        return QStringLiteral("sem uso no formato longo");
    case LeftOutReason::SingleEnvironment:
        return QStringLiteral("um só ambiente");
    }
    return {};
}

// The start of every message: the reader should know the sheet was taken as a field book.
QString where(const Source& source)
{
    // The sheet name wins over the file name, since it is the narrower place to look; with
    // neither, the message still says what the data was taken for.
    if (!source.sheetName.isEmpty())
        return QStringLiteral("Caderno de campo (planilha \"%1\")").arg(source.sheetName);
    if (!source.fileName.isEmpty())
        return QStringLiteral("Caderno de campo (arquivo \"%1\")").arg(source.fileName);
    return QStringLiteral("Caderno de campo");
}

// Marked noreturn because callers go on as if the condition they tested were false. detectLayout,
// for one, relies on a second heading of the same role never reaching the assignment that follows.
[[noreturn]] void refuse(const QString& message)
{
    throw Error(message);
}

bool isText(const Variant& value)
{
    return value.type() == Variant::Type::Text;
}

// The result is a view and owns no characters, so callers keep the Variant in a local, or use the
// view within the same expression, rather than store it.
QStringView textOf(const Variant& value)
{
    return sheet::variantTextOf(value.toText());
}

// A heading cell's text; headings written as numbers keep their general form.
QString headingText(const Variant& value)
{
    // A heading typed as the number 2021 becomes "2021", and the point is fixed as decimal mark so
    // that the name doesn't change with the user's settings. Types with no case here give an empty
    // text, which detectLayout skips as no column.
    switch (value.type()) {
    case Variant::Type::Text:
        return collapsedHeading(textOf(value));
    case Variant::Type::Double:
        return formatGeneral(value.toDouble(), u'.');
    case Variant::Type::Integer:
        return QString::number(value.toInteger());
    case Variant::Type::Boolean:
        return value.toBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return {};
    }
}

// Rows and columns count from 1, as in the sheet. A position outside the array gives a default
// Variant instead of a bad read, which lets detectLayout ask for row 2 of a block that has only
// its heading row.
Variant element(const sheet::VariantArray& values, int row, int column)
{
    if (row < 1 || column < 1 || row > values.rows || column > values.columns)
        return {};
    return values.at(row, column);
}

// Text made only of spaces counts as blank. A trait cell holding a stray space is therefore a lost
// plot (NaN) in readFieldBook and not a word that gets refused.
bool isBlank(const Variant& value)
{
    return value.isEmpty() || (isText(value) && textOf(value).trimmed().isEmpty());
}

bool isNumber(const Variant& value)
{
    return value.type() == Variant::Type::Double || value.type() == Variant::Type::Integer;
}

// Tries the point first and then the comma, and takes the first mark that parses, so both "0.75"
// and "0,75" can be read whatever the user's settings. parseNumber reports failure by throwing,
// and the empty handler simply moves on to the next mark.
std::optional<double> numberText(QStringView text)
{
    for (QChar mark : {QChar(u'.'), QChar(u',')}) {
        try {
            return double(parseNumber(text.trimmed(), mark));
        } catch (const EConvertError&) {
        }
    }
    return std::nullopt;
}

// Compares exactly, with no tolerance. The coefficients the user is told to write, 0, 0.5 and
// 0.75, are all held exactly by a double, so a typed 0.5 matches, while 0.74 is unknown and not
// rounded to a neighbour.
std::optional<int> generationOfF(double f)
{
    for (int g = 0; g < stats::GenerationCount; ++g)
        if (f == stats::InbreedingCoefficients[std::size_t(g)])
            return g;
    return std::nullopt;
}

QString generationName(int generation)
{
    return QStringLiteral("S%1").arg(generation);
}

// "A", "A e B", "A, B e C"; after ten names, "… e mais N".
class CellList
{
public:
    // Keeps the first ten names but counts every one, so a column full of faults can't produce an
    // endless message. Thirteen cells give ten names and "e mais 3".
    void add(QString item)
    {
        if (m_items.size() < 10)
            m_items << std::move(item);
        ++m_count;
    }
    int count() const { return m_count; }
    // Needs at least one item, because the last branch takes the back of the list; callers add
    // before they ask. Two items give "A e B", and exactly ten are still listed in full, since the
    // count then equals the stored names.
    QString text() const
    {
        if (m_count > m_items.size())
            return m_items.join(QStringLiteral(", ")) + QStringLiteral(" e mais %1").arg(m_count - m_items.size());
        if (m_items.size() == 1)
            return m_items.front();
        return m_items.mid(0, m_items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") +
               m_items.back();
    }

private:
    QStringList m_items;
    int m_count = 0;
};

// The faults found while reading the plots, each kind with its cells, told together.
class Faults
{
public:
    // `kind` groups the cells under one sentence; `single` is the sentence for one cell
    // (its name and detail given), `several` the one for more (their list given).
    struct Kind
    {
        QString single;  // %1 where, %2 cell, and %3 the detail where it has one
        QString several; // %1 where, %2 list of "cell (detail)"
    };

    // Groups stay in the order in which their first cell was met. The sentences of the first call
    // for a key are kept and those of later calls ignored, so the key must tell apart everything
    // the sentence itself carries, such as the trait name.
    void add(const QString& kindKey, const Kind& kind, int row, int column, const QString& detail)
    {
        auto found = m_index.constFind(kindKey);
        int index = 0;
        if (found == m_index.cend()) {
            index = int(m_groups.size());
            m_index.insert(kindKey, index);
            m_groups.push_back({kind, {}, {}, {}});
        } else {
            index = *found;
        }
        Group& group = m_groups[std::size_t(index)];
        const QString cell = cellName(row, column);
        // The first cell is also held apart from its detail, because the one-cell sentence places
        // the two in different spots, while the list joins them as "C5 (detail)".
        if (group.cells.count() == 0) {
            group.firstCell = cell;
            group.firstDetail = detail;
        }
        group.cells.add(detail.isEmpty() ? cell : QStringLiteral("%1 (%2)").arg(cell, detail));
    }

    bool any() const { return !m_groups.empty(); }

    // Gives one line for each kind of fault, then throws. Call it only when any() is true: with no
    // groups the error would carry an empty message.
    [[noreturn]] void refuse(const QString& at) const
    {
        QStringList sentences;
        for (const Group& group : m_groups) {
            // Some sentences have no detail and so no %3. The detail is passed only where there is
            // a place for it, since QString::arg warns about an argument that has none.
            if (group.cells.count() == 1 && group.kind.single.contains(QStringLiteral("%3")))
                sentences << group.kind.single.arg(at, group.firstCell, group.firstDetail);
            else if (group.cells.count() == 1)
                sentences << group.kind.single.arg(at, group.firstCell);
            else
                sentences << group.kind.several.arg(at, group.cells.text());
        }
        // The qualified name is needed: inside the class, plain refuse would find this member and
        // not the function that throws.
        fieldbook::refuse(sentences.join(u'\n'));
    }

private:
    struct Group
    {
        Kind kind;
        CellList cells;
        QString firstCell;
        QString firstDetail;
    };
    std::vector<Group> m_groups;
    QHash<QString, int> m_index;
};

// The text a cell shows in a message, or a word for a value that has none.
QString shownValue(const Variant& value, QChar decimalSeparator)
{
    // Used while a refusal is being worded, so a value that can't be turned into text must not
    // replace that refusal with an error of its own.
    try {
        return sheet::variantToText(value, decimalSeparator);
    } catch (const Error&) {
        return QStringLiteral("#ERRO");
    }
}

// Splits a treatment such as "Pop8-S2", "Pop8 S2" or "Pop8_S2" into its population and
// generation; nullopt when the text ends in no generation.
std::optional<std::pair<QString, int>> splitTreatment(QStringView text)
{
    // Works from the right end. In "Pop8-S2" the digits stop at index 6, the letter before them is
    // the S at 5, the separator sits at 4, and the first four characters, "Pop8", remain as the
    // population.
    text = text.trimmed();
    qsizetype at = text.size();
    while (at > 0 && text[at - 1].isDigit())
        --at;
    // Requiring two characters before the digits guarantees one ahead of the S, so the separator
    // test below can't read before the start. "S2" alone stops here, as it names no population.
    if (at == text.size() || at < 2 || (text[at - 1] != u'S' && text[at - 1] != u's'))
        return std::nullopt;
    const QStringView generationText = text.mid(at - 1);
    qsizetype end = at - 1;
    // A separator is compulsory: "PopS2" is turned down, since its S could belong to the name.
    if (text[end - 1] != u'-' && text[end - 1] != u'_' && !text[end - 1].isSpace())
        return std::nullopt;
    // Takes off a whole run of separators, so "Pop8 - S2" gives "Pop8" just as "Pop8-S2" does.
    // "-S2" loses everything and is turned down.
    while (end > 0 && (text[end - 1] == u'-' || text[end - 1] == u'_' || text[end - 1].isSpace()))
        --end;
    if (end == 0)
        return std::nullopt;
    // The digits were gathered without a limit, so the range is checked here: "S3" and "S12" come
    // this far, and parseGeneration rejects them.
    const std::optional<int> generation =
        parseGeneration(Variant::fromText(generationText.toString()));
    if (!generation)
        return std::nullopt;
    return std::pair{text.left(end).toString(), *generation};
}

} // namespace

// Letters count without a zero, hence the c - 1 in both steps. Column 28 gives B (27 mod 26 is 1),
// then c becomes 1 and gives A, so the name starts with "AB"; column 26 is Z and stops after one
// letter.
QString cellName(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

QString collapsedHeading(QStringView heading)
{
    return heading.toString().simplified();
}

// The comparison form of a heading, used both for finding roles and for telling whether two trait
// names are the same. It is not meant to be shown; collapsedHeading keeps the accents and case for
// that.
QString headingKey(QStringView heading)
{
    // Decomposing comes first because "ç" is otherwise a single letter with no mark to drop. After
    // it, "Geração" is plain letters plus nonspacing marks, and the loop keeps only the letters.
    const QString decomposed = heading.toString().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            key += c == u'_' ? QChar(u' ') : c;
    // Spaces are collapsed after underscores have become spaces, so "plot__id" and "plot id" end
    // up with the same key.
    return key.simplified().toCaseFolded();
}

// Accepts a sign, digits and at most one decimal mark; exponents and repeated marks such as
// "1.234,5" are not numbers here. The value is left untouched when the text is ambiguous or has
// the wrong shape, so callers must look at the returned kind first.
TextNumberKind readTextNumber(QStringView text, double& value)
{
    text = text.trimmed();
    qsizetype at = 0;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        ++at;
    const qsizetype integerStart = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
        ++at;
    const qsizetype integerDigits = at - integerStart;
    qsizetype fractionDigits = 0;
    bool mark = false;
    if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
        mark = true;
        ++at;
        const qsizetype fractionStart = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        fractionDigits = at - fractionStart;
    }
    // Anything left over after the scan rules the text out. ".5" passes, since one digit on either
    // side is enough, but "5." does not: a mark must be followed by digits.
    if (at != text.size() || integerDigits + fractionDigits == 0 || (mark && fractionDigits == 0))
        return TextNumberKind::NotANumber;
    // "6.700" is 6.7 with a decimal mark and 6700 with a thousands separator.
    if (mark && fractionDigits == 3 && integerDigits >= 1 && integerDigits <= 3 && text[integerStart] != u'0')
        return TextNumberKind::Ambiguous;
    QString plain = text.toString();
    plain.replace(u',', u'.');
    bool ok = false;
    value = plain.toDouble(&ok);
    // A run of digits too long for a double has the right shape but no finite value, and is
    // reported as not a number.
    return ok && std::isfinite(value) ? TextNumberKind::Number : TextNumberKind::NotANumber;
}

// Takes either a label (S0 to S2, in either case) or the inbreeding coefficient, never a bare
// generation number. Text "0,5" is read as a coefficient and gives S1, whereas a cell holding 1 or
// 2 matches no coefficient and stays unknown.
std::optional<int> parseGeneration(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::Double:
        return generationOfF(value.toDouble());
    case Variant::Type::Integer:
        // Zero is the only coefficient that is a whole number, so no other integer can name a
        // generation.
        return value.toInteger() == 0 ? std::optional<int>(0) : std::nullopt;
    case Variant::Type::Text: {
        const QStringView text = textOf(value).trimmed();
        if (text.size() == 2 && (text[0] == u'S' || text[0] == u's') && text[1] >= u'0' && text[1] <= u'2')
            return text[1].unicode() - u'0';
        if (const std::optional<double> f = numberText(text))
            return generationOfF(*f);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Looks at row 1 alone, so it can be given just that row or, as detectLayout does, the whole
// block. It only judges whether the sheet is meant as a field book; a true answer doesn't mean
// that all the needed columns are there.
bool headsFieldBook(const Variant& firstRow)
{
    const sheet::VariantArray* values = firstRow.array();
    if (!values)
        return false;
    std::array<bool, std::size_t(Role::Count)> named{};
    bool allTexts = true;
    QStringList keys;
    for (int column = 1; column <= values->columns; ++column) {
        const Variant value = element(*values, 1, column);
        if (isBlank(value)) {
            // An empty entry keeps the list in step with the sheet, so that keys[1] is column 2
            // even after a blank heading; the means test below depends on those positions.
            keys << QString();
            continue;
        }
        allTexts = allTexts && isText(value);
        const QString key = headingKey(headingText(value));
        keys << key;
        // Unknown headings all mark the slot of Role::None, which is not asked about below.
        named[std::size_t(roleOf(key))] = true;
    }
    // These three headings together settle it, and are tested before anything else so that numeric
    // headings or other columns can't overrule them.
    if (named[std::size_t(Role::Population)] && named[std::size_t(Role::Generation)] &&
        named[std::size_t(Role::Block)])
        return true;
    // The means layout's heading row: a name, then S0, S1 and S2.
    if (keys.size() >= 4 && keys[1] == u"s0" && keys[2] == u"s1" && keys[3] == u"s2")
        return false;
    // With weaker evidence a single telling heading is enough, but only if every heading is text.
    // A number in row 1 suggests data rather than titles.
    return allTexts && (named[std::size_t(Role::Block)] || named[std::size_t(Role::Generation)] ||
                        named[std::size_t(Role::Identifier)] || named[std::size_t(Role::Treatment)]);
}

// Has three outcomes: nullopt when the sheet isn't a field book, so the caller may try another
// reading; a thrown error when it is one but can't be used; otherwise the layout that
// readFieldBook needs for the same block.
std::optional<Layout> detectLayout(const Variant& block, const Source& source)
{
    const sheet::VariantArray* values = block.array();
    if (!values || !headsFieldBook(block))
        return std::nullopt;
    const QString at = where(source);

    Layout layout;
    // Holds the column of each key role. Columns count from 1, so 0 means the heading is absent,
    // and the tests below use the number as a yes or no.
    std::array<int, std::size_t(Role::Count)> found{};
    struct Candidate
    {
        int column;
        QString name;
    };
    std::vector<Candidate> candidates; // traits, unless their cells say otherwise
    for (int column = 1; column <= values->columns; ++column) {
        const QString heading = headingText(element(*values, 1, column));
        if (heading.isEmpty())
            continue;
        const QString key = headingKey(heading);
        const Role role = roleOf(key);
        if (isKeyRole(role)) {
            int& first = found[std::size_t(role)];
            if (first != 0)
                refuse(QStringLiteral("%1: as células %2 e %3 são ambas títulos de %4; deixe uma só coluna de %4.")
                           .arg(at, cellName(1, first), cellName(1, column), roleName(role)));
            first = column;
        } else if (role == Role::Identifier) {
            layout.leftOut.push_back({column, heading, LeftOutReason::Identifier});
        } else if (role == Role::Position) {
            layout.leftOut.push_back({column, heading, LeftOutReason::Position});
        } else if (role == Role::Notes) {
            layout.leftOut.push_back({column, heading, LeftOutReason::Text});
        } else if (role == Role::Environment) {
            // Several locations or years would fold the environment's effects into the
            // blocks and the residual: refused, not analysed as one trial.
            QStringList environments;
            for (int row = 2; row <= values->rows; ++row) {
                const Variant value = element(*values, row, column);
                // Blank cells are no environment of their own, so a column with the year written
                // only in its first row still counts as a single one.
                if (isBlank(value))
                    continue;
                const QString name = shownValue(value, u',').trimmed();
                if (!environments.contains(name))
                    environments << name;
            }
            if (environments.size() > 1)
                refuse(QStringLiteral("%1: a coluna \"%2\" separa %3 ambientes (%4); a análise de vários locais "
                                      "ou anos ainda não é feita. Analise cada ambiente numa planilha à parte.")
                           .arg(at, heading)
                           .arg(environments.size())
                           .arg(environments.mid(0, 3).join(QStringLiteral(", ")) +
                                (environments.size() > 3 ? QStringLiteral(", …") : QString())));
            layout.leftOut.push_back({column, heading, LeftOutReason::SingleEnvironment});
        } else if (isDateHeading(key)) {
            layout.leftOut.push_back({column, heading, LeftOutReason::Date});
        } else {
            candidates.push_back({column, heading});
        }
    }
    const auto column = [&found](Role role) { return found[std::size_t(role)]; };
    const auto headingOf = [&](Role role) { return headingText(element(*values, 1, column(role))); };

    layout.blockColumn = column(Role::Block);
    // Separate population and generation columns win over a joined treatment column, which is then
    // only left out. If just one of the two is there along with a treatment, the treatment is read
    // and the lone column is left out, so the book never mixes the two sources.
    if (column(Role::Population) && column(Role::Generation)) {
        layout.populationColumn = column(Role::Population);
        layout.generationColumn = column(Role::Generation);
        if (column(Role::Treatment))
            layout.leftOut.push_back({column(Role::Treatment), headingOf(Role::Treatment), LeftOutReason::Identifier});
    } else if (column(Role::Treatment)) {
        layout.treatmentColumn = column(Role::Treatment);
        for (Role alone : {Role::Population, Role::Generation})
            if (column(alone))
                layout.leftOut.push_back({column(alone), headingOf(alone), LeftOutReason::Identifier});
    }

    // What the book lacks, with what was found, so that the breeder sees why it is not read.
    QStringList missing;
    // With no treatment column, at least one of the pair is absent here, so the list gets one or
    // both names. Together with the block it holds three at most, which is what the wording below
    // provides for.
    if (!layout.populationColumn && !layout.treatmentColumn) {
        if (!column(Role::Population))
            missing << QStringLiteral("de população");
        if (!column(Role::Generation))
            missing << QStringLiteral("de geração");
    }
    if (!layout.blockColumn)
        missing << QStringLiteral("de bloco");
    if (!missing.isEmpty()) {
        QStringList seen;
        for (Role role : {Role::Population, Role::Generation, Role::Block, Role::Treatment, Role::TraitName,
                          Role::Value})
            if (column(role))
                seen << QStringLiteral("%1 \"%2\"").arg(roleName(role), headingOf(role));
        // The reason alone isn't enough to pick out plot columns, since a treatment, population or
        // generation set aside above carries the same one and is already listed by its role.
        for (const LeftOutColumn& other : layout.leftOut)
            if (other.reason == LeftOutReason::Identifier && roleOf(headingKey(other.name)) == Role::Identifier)
                seen << QStringLiteral("parcela \"%1\"").arg(other.name);
        QString lacks = QStringLiteral("coluna ") + missing.front();
        if (missing.size() == 2)
            lacks = QStringLiteral("coluna %1 nem %2").arg(missing[0], missing[1]);
        else if (missing.size() == 3)
            lacks = QStringLiteral("coluna %1, %2 nem %3").arg(missing[0], missing[1], missing[2]);
        refuse(QStringLiteral("%1: a linha 1 é de um caderno de campo (%2 %3), mas não há nenhuma %4. Cada "
                              "parcela precisa da sua população, da sua geração (ou de um tratamento que junte "
                              "as duas, como \"Pop8-S2\") e do seu bloco.")
                   .arg(at, seen.size() == 1 ? QStringLiteral("achei a coluna") : QStringLiteral("achei as colunas"),
                        seen.join(QStringLiteral(", ")), lacks));
    }

    // Numbered treatments name no population and generation.
    if (layout.treatmentColumn) {
        // One numeric cell is enough to refuse. Doing it here gives a single explanation for the
        // whole column, where readFieldBook would list every such cell as a treatment it can't
        // split.
        for (int row = 2; row <= values->rows; ++row) {
            const Variant value = element(*values, row, layout.treatmentColumn);
            double number = 0;
            if (isNumber(value) ||
                (isText(value) && readTextNumber(textOf(value), number) == TextNumberKind::Number))
                refuse(QStringLiteral("%1: a coluna de tratamento \"%2\" traz números (célula %3: %4); tratamentos "
                                      "numerados não dizem qual população e qual geração cada um é. Escreva cada "
                                      "tratamento como população e geração (\"Pop8-S2\"), ou dê à planilha uma "
                                      "coluna de população e uma de geração.")
                           .arg(at, headingOf(Role::Treatment), cellName(row, layout.treatmentColumn),
                                shownValue(value, u',')));
        }
    }

    // In the long layout each row holds one trait's name and value, so the traits aren't known
    // yet; readFieldBook collects them from the rows. No other column can be a trait, and the
    // units row is not looked for.
    if (column(Role::TraitName) && column(Role::Value)) {
        layout.traitNameColumn = column(Role::TraitName);
        layout.valueColumn = column(Role::Value);
        for (const Candidate& candidate : candidates)
            layout.leftOut.push_back({candidate.column, candidate.name, LeftOutReason::UnusedInLongLayout});
        return layout;
    }
    // One of the pair without the other makes no long layout, so a lone "Valor" column is judged
    // by its cells like any other candidate.
    for (Role half : {Role::TraitName, Role::Value})
        if (column(half))
            candidates.push_back({column(half), headingOf(half)});
    // The column just handed back went to the end of the list; sorting returns the traits to the
    // order of the sheet.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.column < b.column; });

    // A units row: the key cells of row 2 empty, the traits' cells short texts.
    const std::array<int, 4> keyColumns{layout.populationColumn, layout.generationColumn, layout.blockColumn,
                                        layout.treatmentColumn};
    // Three rows are required so that at least one plot row remains beneath the units. Every later
    // test can only turn this false.
    bool unitsRow = values->rows >= 3 && !candidates.empty();
    for (int key : keyColumns)
        unitsRow = unitsRow && (key == 0 || isBlank(element(*values, 2, key)));
    bool anyUnit = false;
    for (const Candidate& candidate : candidates) {
        const Variant value = element(*values, 2, candidate.column);
        if (isBlank(value))
            continue;
        double ignored = 0;
        const QStringView text = isText(value) ? textOf(value).trimmed() : QStringView();
        // One trait cell that is a number, a long text or a text readable as a number makes row 2
        // a plot row. Ambiguous text such as "6.700" counts against units too, since only
        // NotANumber passes.
        unitsRow = unitsRow && isText(value) && text.size() <= 20 &&
                   readTextNumber(text, ignored) == TextNumberKind::NotANumber;
        anyUnit = true;
    }
    // A row 2 that is blank throughout passes every test above without being a units row; at least
    // one unit must be present.
    unitsRow = unitsRow && anyUnit;
    if (unitsRow)
        layout.firstPlotRow = 3;

    for (const Candidate& candidate : candidates) {
        // What the column's cells hold says whether it is a trait.
        bool anyNumber = false;
        bool anyWord = false;
        bool allDates = true;
        for (int row = layout.firstPlotRow; row <= values->rows; ++row) {
            const Variant value = element(*values, row, candidate.column);
            if (isBlank(value))
                continue;
            if (isNumber(value)) {
                anyNumber = true;
                // Dates arrive as numbers, and only the cell itself tells them apart, which is why
                // the block is passed and not the value. One plain number or any text is enough to
                // keep the column from being taken as dates.
                allDates = allDates && sheet::isDateOrTime(block, row, candidate.column);
            } else if (isText(value)) {
                double ignored = 0;
                anyWord = anyWord || readTextNumber(textOf(value), ignored) != TextNumberKind::Number;
                allDates = false;
            } else {
                allDates = false;
            }
        }
        // allDates starts out true, so it means something only once a number has been seen;
        // without that test an empty column would pass for dates.
        if (anyNumber && allDates) {
            layout.leftOut.push_back({candidate.column, candidate.name, LeftOutReason::Date});
            continue;
        }
        // Words rule a column out only when it holds no real number. A single "perdida" among
        // measurements leaves the column a trait, and readFieldBook then reports that cell instead
        // of dropping the whole column unnoticed.
        if (!anyNumber && anyWord) {
            layout.leftOut.push_back({candidate.column, candidate.name, LeftOutReason::Text});
            continue;
        }
        QString name = candidate.name;
        if (unitsRow) {
            const Variant unit = element(*values, 2, candidate.column);
            if (!isBlank(unit)) {
                const QString unitText = collapsedHeading(textOf(unit));
                // Avoids saying the unit twice: "Altura" with "cm" becomes "Altura (cm)", while a
                // heading that already reads "Altura (cm)" is kept. Comparing keys makes case and
                // accents irrelevant.
                if (!headingKey(name).contains(headingKey(unitText)))
                    name += QStringLiteral(" (%1)").arg(unitText);
            }
        }
        // Columns that get here without a number hold numbers typed as text, values of other
        // types, or nothing. The scan stops at the first cell that isn't blank, and only a wholly
        // blank column is left out as empty.
        bool anything = anyNumber;
        for (int row = layout.firstPlotRow; row <= values->rows && !anything; ++row)
            anything = !isBlank(element(*values, row, candidate.column));
        if (!anything) {
            layout.leftOut.push_back({candidate.column, name, LeftOutReason::Empty});
            continue;
        }
        layout.traits.push_back({candidate.column, name});
    }
    // The columns were set aside in several passes, by heading, by role and by content; sorting
    // lets readingNotice list them as they stand in the sheet.
    std::sort(layout.leftOut.begin(), layout.leftOut.end(),
              [](const LeftOutColumn& a, const LeftOutColumn& b) { return a.column < b.column; });
    return layout;
}

// Expects the layout that detectLayout made from this same block. Faults in single cells are
// gathered over all rows and told at once; faults of the book as a whole, checked afterwards, are
// refused at the first one found.
FieldBook readFieldBook(const Variant& block, const Layout& layout, QChar decimalSeparator, const Source& source)
{
    const sheet::VariantArray* values = block.array();
    const QString at = where(source);
    if (!values || values->rows < layout.firstPlotRow)
        refuse(QStringLiteral("%1: não há parcelas abaixo da linha de títulos.").arg(at));
    if (!layout.isLong() && layout.traits.empty())
        refuse(QStringLiteral("%1: nenhuma coluna de caráter. Além de população, geração e bloco, dê a cada "
                              "caráter medido uma coluna com título na linha 1.")
                   .arg(at));

    FieldBook book;
    book.layout = layout;
    // In the wide layout the traits are fixed before any row is read, in the layout's order, and
    // each plot's values follow that order. In the long layout the list starts empty and grows as
    // new names appear.
    if (!layout.isLong())
        for (const auto& trait : layout.traits)
            book.traits.push_back({trait.name, trait.column, {}, {}});

    // One plot as read, before it is placed in the full grid. Its two vectors run parallel to
    // book.traits and must grow along with it.
    struct Plot
    {
        int population;
        int generation;
        int block;
        int row;                 // the first row of the plot
        std::vector<double> values; // per trait
        // Sheet rows start at 1, so 0 means that no row has given this trait for the plot. That
        // differs from a row that gave a blank value, which has its row here and NaN in values.
        std::vector<int> rows;      // per trait: where its value is
    };
    std::vector<Plot> plots;
    QHash<QString, int> populationIndex;
    QHash<QString, int> blockIndex;
    QHash<QString, int> traitIndex; // the long layout's, by heading key
    // Leads to a position in plots rather than to a plot, since the vector moves its elements when
    // it grows.
    std::map<std::array<int, 3>, std::size_t> plotOfKey; // the long layout's
    GeneralNumberText buffer;
    Faults faults;

    static const Faults::Kind errorValue{
        QStringLiteral("%1, célula %2: %3 sem texto nem número (valor de erro)."),
        QStringLiteral("%1, células %2: valores de erro onde deveria haver texto ou número.")};
    // Portuguese needs the article to agree: "o bloco", but "a população", "a geração" and the
    // other roles.
    const auto missingKind = [](Role role) {
        const QString article = role == Role::Block ? QStringLiteral("o ") : QStringLiteral("a ");
        return Faults::Kind{QStringLiteral("%1, célula %2: falta ") + article + roleName(role) +
                                QStringLiteral(" desta parcela."),
                            QStringLiteral("%1, células %2: falta ") + article + roleName(role) +
                                QStringLiteral(" destas parcelas.")};
    };
    static const Faults::Kind unknownGeneration{
        QStringLiteral("%1, célula %2: geração \"%3\" desconhecida; escreva S0, S1 ou S2, ou o coeficiente de "
                       "endogamia F: 0, 0,5 ou 0,75."),
        QStringLiteral("%1, células %2: gerações desconhecidas; escreva S0, S1 ou S2, ou o coeficiente de "
                       "endogamia F: 0, 0,5 ou 0,75.")};
    static const Faults::Kind unsplitTreatment{
        QStringLiteral("%1, célula %2: o tratamento \"%3\" não junta população e geração; escreva-o como "
                       "\"Pop8-S2\", \"Pop8 S2\" ou \"Pop8_S2\"."),
        QStringLiteral("%1, células %2: tratamentos que não juntam população e geração; escreva-os como "
                       "\"Pop8-S2\", \"Pop8 S2\" ou \"Pop8_S2\".")};

    // The text of a key cell, as the grid would show it; empty after a fault.
    const auto keyText = [&](const Variant& value, int row, int column, Role role) {
        if (value.type() == Variant::Type::Null || value.type() == Variant::Type::Error ||
            value.type() == Variant::Type::Array) {
            faults.add(QStringLiteral("error"), errorValue, row, column, roleName(role));
            return QString();
        }
        QString text = sheet::variantToText(value, decimalSeparator, buffer).toString().trimmed();
        // The role is part of the key, so missing blocks and missing populations are told in
        // separate sentences, each with its own cells.
        if (text.isEmpty())
            faults.add(QStringLiteral("missing %1").arg(int(role)), missingKind(role), row, column, {});
        return text;
    };
    // A trait's value: a number, a number typed as text, or NaN for an empty cell.
    const auto traitValue = [&](const Variant& value, int row, int column, const QString& traitName) {
        switch (value.type()) {
        case Variant::Type::Double:
            return value.toDouble();
        case Variant::Type::Integer:
            return double(value.toInteger());
        default:
            break;
        }
        if (isBlank(value))
            return std::numeric_limits<double>::quiet_NaN();
        if (isText(value)) {
            double number = 0;
            switch (readTextNumber(textOf(value), number)) {
            case TextNumberKind::Number:
                // Remembered so that readingNotice can tell the user which texts were taken as
                // numbers.
                book.textNumbers.push_back({row, column});
                return number;
            case TextNumberKind::Ambiguous:
                faults.add(QStringLiteral("ambiguous ") + traitName,
                           {QStringLiteral("%1, célula %2: %3 pode ser lido de duas formas, com o ponto ou a "
                                           "vírgula como separador de milhar ou como decimal (caráter \"") +
                                traitName +
                                QStringLiteral("\"). Escreva o número sem separador de milhar."),
                            QStringLiteral("%1, células %2: números que podem ser lidos de duas formas, com o "
                                           "ponto ou a vírgula como separador de milhar ou como decimal "
                                           "(caráter \"") +
                                traitName + QStringLiteral("\"). Escreva os números sem separador de milhar.")},
                           row, column, QStringLiteral("\"%1\"").arg(textOf(value).trimmed()));
                // Only fills the slot, so that reading can go on to find more faults. It can't
                // reach the result, because a noted fault makes the function throw once the rows
                // are done.
                return 0.0;
            case TextNumberKind::NotANumber:
                break;
            }
        }
        const QString shown = value.type() == Variant::Type::Error || value.type() == Variant::Type::Null
                                  ? QStringLiteral("um valor de erro")
                                  : QStringLiteral("\"%1\"").arg(shownValue(value, decimalSeparator));
        faults.add(QStringLiteral("not a number ") + traitName,
                   {QStringLiteral("%1, célula %2: %3 não é um número (caráter \"") + traitName +
                        QStringLiteral("\"). Escreva o valor da parcela como número, ou deixe a célula vazia "
                                       "para uma parcela perdida."),
                    QStringLiteral("%1, células %2: não são números (caráter \"") + traitName +
                        QStringLiteral("\"). Escreva o valor de cada parcela como número, ou deixe a célula "
                                       "vazia para uma parcela perdida.")},
                   row, column, shown);
        return 0.0;
    };

    // The columns that decide whether a row is a plot. Those left out aren't among them, so a
    // remark written under the table in a notes column doesn't turn its row into a plot with
    // missing keys.
    std::vector<int> keyColumns{layout.populationColumn, layout.generationColumn, layout.blockColumn,
                                layout.treatmentColumn, layout.traitNameColumn, layout.valueColumn};
    for (const auto& trait : layout.traits)
        keyColumns.push_back(trait.column);

    for (int row = layout.firstPlotRow; row <= values->rows; ++row) {
        bool anything = false;
        for (int column : keyColumns)
            anything = anything || (column != 0 && !isBlank(element(*values, row, column)));
        // Blank rows are skipped wherever they stand, so gaps between groups of plots don't end
        // the reading.
        if (!anything)
            continue;

        QString populationName;
        std::optional<int> generation;
        if (layout.treatmentColumn) {
            const Variant treatment = element(*values, row, layout.treatmentColumn);
            const QString text = keyText(treatment, row, layout.treatmentColumn, Role::Treatment);
            if (!text.isEmpty()) {
                if (const auto split = splitTreatment(text)) {
                    populationName = split->first;
                    generation = split->second;
                } else {
                    faults.add(QStringLiteral("treatment"), unsplitTreatment, row, layout.treatmentColumn, text);
                }
            }
        } else {
            populationName =
                keyText(element(*values, row, layout.populationColumn), row, layout.populationColumn,
                        Role::Population);
            const Variant generationValue = element(*values, row, layout.generationColumn);
            if (isBlank(generationValue)) {
                faults.add(QStringLiteral("missing generation"), missingKind(Role::Generation), row,
                           layout.generationColumn, {});
            } else if (generationValue.type() == Variant::Type::Error ||
                       generationValue.type() == Variant::Type::Null) {
                faults.add(QStringLiteral("error"), errorValue, row, layout.generationColumn,
                           roleName(Role::Generation));
            } else {
                generation = parseGeneration(generationValue);
                if (!generation)
                    faults.add(QStringLiteral("generation"), unknownGeneration, row, layout.generationColumn,
                               shownValue(generationValue, decimalSeparator));
            }
        }
        // Read even when the population or generation has already failed, as are the trait values
        // below, so that one attempt shows all the faults of a row.
        const QString blockName =
            keyText(element(*values, row, layout.blockColumn), row, layout.blockColumn, Role::Block);

        int traitOfRow = -1;
        QString traitName;
        if (layout.isLong()) {
            const Variant name = element(*values, row, layout.traitNameColumn);
            traitName = keyText(name, row, layout.traitNameColumn, Role::TraitName);
            if (!traitName.isEmpty()) {
                // Matched by heading key, so "Altura" and "altura " are one trait, and the
                // spelling met first is the one shown.
                traitName = collapsedHeading(traitName);
                const QString key = headingKey(traitName);
                // The size before the insertion is the index that a new name will take; it is
                // replaced at once if the name is already known. Populations and blocks are
                // numbered the same way below.
                traitOfRow = int(traitIndex.size());
                if (const auto found = traitIndex.constFind(key); found != traitIndex.cend()) {
                    traitOfRow = *found;
                } else {
                    traitIndex.insert(key, traitOfRow);
                    book.traits.push_back({traitName, layout.valueColumn, {}, {}});
                    // A trait may first appear after many plots have been read. Those plots get an
                    // empty slot for it, which keeps their vectors as long as book.traits.
                    for (Plot& plot : plots) {
                        plot.values.push_back(std::numeric_limits<double>::quiet_NaN());
                        plot.rows.push_back(0);
                    }
                }
            }
        }

        std::vector<double> rowValues;
        if (layout.isLong()) {
            // Without a trait name the value is left unread: its faults are told by trait, and the
            // row is dropped below anyway.
            if (traitOfRow >= 0)
                rowValues.push_back(traitValue(element(*values, row, layout.valueColumn), row, layout.valueColumn,
                                               book.traits[std::size_t(traitOfRow)].name));
        } else {
            rowValues.reserve(layout.traits.size());
            for (const auto& trait : layout.traits)
                rowValues.push_back(traitValue(element(*values, row, trait.column), row, trait.column, trait.name));
        }
        if (populationName.isEmpty() || !generation || blockName.isEmpty() || (layout.isLong() && traitOfRow < 0))
            continue; // a fault was noted; the rest of the book is still read for others

        // Names are compared exactly as trimmed, unlike trait names: "Pop8" and "pop8" are two
        // populations. Numbers are given in order of first appearance, which is also the order of
        // book.populations.
        int population = int(populationIndex.size());
        if (const auto found = populationIndex.constFind(populationName); found != populationIndex.cend())
            population = *found;
        else {
            populationIndex.insert(populationName, population);
            book.populations << populationName;
        }
        int blockIndexOf = int(blockIndex.size());
        if (const auto found = blockIndex.constFind(blockName); found != blockIndex.cend())
            blockIndexOf = *found;
        else {
            blockIndex.insert(blockName, blockIndexOf);
            book.blocks << blockName;
        }

        if (!layout.isLong()) {
            // Each wide row is a plot of its own, so every trait's row is this one, even where its
            // cell is blank. The same plot given twice is caught later, when plots are placed in
            // the grid.
            Plot plot{population, *generation, blockIndexOf, row, std::move(rowValues),
                      std::vector<int>(layout.traits.size(), row)};
            plots.push_back(std::move(plot));
            continue;
        }
        const std::array<int, 3> key{population, *generation, blockIndexOf};
        // The rows of one plot may lie far apart, one for each trait, and are gathered under its
        // key. For a new key the stored position is the one that the push_back below is about to
        // fill.
        auto [entry, added] = plotOfKey.try_emplace(key, plots.size());
        if (added) {
            const std::size_t traits = book.traits.size();
            plots.push_back({population, *generation, blockIndexOf, row,
                             std::vector<double>(traits, std::numeric_limits<double>::quiet_NaN()),
                             std::vector<int>(traits, 0)});
        }
        Plot& plot = plots[entry->second];
        const std::size_t t = std::size_t(traitOfRow);
        // Tested by row and not by value, so a repeat is noticed even if the first value was
        // blank. Once a cell fault is noted the repeat is passed over, since refusing here would
        // hide the faults gathered so far.
        if (plot.rows[t] != 0 && !faults.any())
            refuse(QStringLiteral("%1, linhas %2 e %3: o mesmo caráter da mesma parcela duas vezes (caráter "
                                  "\"%4\", população \"%5\", %6, bloco \"%7\").")
                       .arg(at)
                       .arg(plot.rows[t])
                       .arg(row)
                       .arg(book.traits[t].name, populationName, generationName(*generation), blockName));
        plot.values[t] = rowValues.front();
        plot.rows[t] = row;
    }
    // Past this point every value in plots is a number or NaN, and every plot has a population, a
    // generation and a block.
    if (faults.any())
        faults.refuse(at);

    if (plots.empty())
        refuse(QStringLiteral("%1: não há parcelas abaixo da linha de títulos.").arg(at));
    if (book.traits.empty())
        refuse(QStringLiteral("%1: nenhum caráter na coluna \"%2\".")
                   .arg(at, headingText(element(*values, 1, layout.traitNameColumn))));
    if (book.blocks.size() < 2)
        refuse(QStringLiteral("%1: todas as parcelas estão no bloco \"%2\"; a análise precisa de pelo menos "
                              "dois blocos.")
                   .arg(at, book.blocks.front()));

    const int populations = int(book.populations.size());
    const int blocks = int(book.blocks.size());
    // Every trait holds a value for each population, generation and block. A book whose names
    // mostly differ from row to row (a typing slip, or the wrong column) would ask for far
    // more room than its plots; no trial worth analysing misses more plots than it has.
    const double cells = double(populations) * stats::GenerationCount * double(blocks);
    if (cells > 2.0 * double(plots.size()))
        refuse(QStringLiteral("%1: %2 parcelas para %3 populações × 3 gerações × %4 blocos; faltariam mais "
                              "parcelas do que há. Confira as colunas de população e de bloco.")
                   .arg(at)
                   .arg(plots.size())
                   .arg(populations)
                   .arg(blocks));
    // Holds the sheet row for each cell of the grid, with 0 for a plot that the book doesn't have.
    // It uses the same index as the trait values, so one index serves both.
    std::vector<int> rowOf(std::size_t(populations) * stats::GenerationCount * std::size_t(blocks), 0);
    std::vector<bool> generationSeen(std::size_t(populations) * stats::GenerationCount, false);
    // Every trait starts from this grid with all its values missing, so plots the sheet never
    // mentions stay missing without further work.
    const stats::TrialPlots empty = stats::TrialPlots::allMissing(populations, blocks);
    for (Trait& trait : book.traits) {
        trait.plots = empty;
        trait.rowOfPlot.assign(rowOf.size(), 0);
    }
    for (const Plot& plot : plots) {
        const std::size_t index = empty.index(plot.population, plot.generation, plot.block);
        // This catches repeats in the wide layout; rows of the long layout were already joined by
        // key, so each plot comes here once.
        if (rowOf[index] != 0)
            refuse(QStringLiteral("%1, linhas %2 e %3: a mesma parcela duas vezes (população \"%4\", %5, "
                                  "bloco \"%6\").")
                       .arg(at)
                       .arg(rowOf[index])
                       .arg(plot.row)
                       .arg(book.populations[plot.population], generationName(plot.generation),
                            book.blocks[plot.block]));
        rowOf[index] = plot.row;
        generationSeen[std::size_t(plot.population) * stats::GenerationCount + std::size_t(plot.generation)] =
            true;
        // Plot values follow the order of book.traits, so the same t serves both sides. A blank
        // cell carries its NaN over, but its row is still recorded when the sheet had one.
        for (std::size_t t = 0; t < book.traits.size(); ++t) {
            book.traits[t].plots.values[index] = plot.values[t];
            book.traits[t].rowOfPlot[index] = plot.rows[t];
        }
    }
    // Counts plots, not measurements: a generation whose only plot has blank trait cells still
    // passes. One block is enough, so a generation may be absent from the others.
    for (int p = 0; p < populations; ++p)
        for (int g = 0; g < stats::GenerationCount; ++g)
            if (!generationSeen[std::size_t(p) * stats::GenerationCount + std::size_t(g)])
                refuse(QStringLiteral("%1: a população \"%2\" não tem nenhuma parcela de %3; cada população "
                                      "precisa de S0, S1 e S2 em pelo menos um bloco.")
                           .arg(at, book.populations[p], generationName(g)));
    // Counts plots rather than sheet rows: in the long layout, five traits of one plot fill five
    // rows and add one here.
    book.plotRows = int(plots.size());
    return book;
}

// Tells the user what was decided without asking: which columns were left out and why, and which
// texts were read as numbers. The result is empty when there is nothing to tell.
QString readingNotice(const FieldBook& book)
{
    QStringList sentences;
    if (!book.layout.leftOut.empty()) {
        QStringList columns;
        for (const LeftOutColumn& column : book.layout.leftOut)
            columns << QStringLiteral("%1 (%2)").arg(column.name, reasonText(column.reason));
        sentences << QStringLiteral("Colunas não analisadas: %1.").arg(columns.join(QStringLiteral(", ")));
    }
    if (!book.textNumbers.empty()) {
        CellList cells;
        for (const TextNumberCell& cell : book.textNumbers)
            cells.add(cellName(cell.row, cell.column));
        // The parentheses make the argument apply to whichever sentence is chosen; without them
        // only the plural would be filled in.
        sentences << (cells.count() == 1
                          ? QStringLiteral("Número escrito como texto, lido como número: célula %1.")
                          : QStringLiteral("Números escritos como texto, lidos como números: células %1."))
                         .arg(cells.text());
    }
    return sentences.join(u' ');
}

} // namespace varnel::fieldbook
