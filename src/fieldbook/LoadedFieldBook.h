// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fieldbook/FieldBook.h"
#include "stats/FieldTrial.h"

#include <QObject>

#include <optional>

namespace varnel::fieldbook {

// The field book the user has loaded, and what was chosen of it: the trait and its fit.
// The main window and the command line drive the same object; the windows only show it and
// follow its changes.
class LoadedFieldBook : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads `block` (the values of A1 to the sheet's last used cell) as a field book when
    // its row 1 heads one, fits the trait named `trait` (the first when empty; see
    // traitNamed) and chooses it: true. False for a sheet of means, and any book held before
    // is forgotten. Throws varnel::Error for a field book that cannot be analysed, or has no
    // such trait; what was held stays as it was.
    bool load(const sheet::Variant& block, const Source& source, QChar decimalSeparator,
              const QString& trait = {});
    // Nothing loaded any more.
    void forget();

    bool isLoaded() const { return m_book.has_value(); }
    const FieldBook& book() const { return *m_book; }
    int trait() const { return m_trait; }
    QString traitName() const;
    const stats::TrialFit& fit() const { return m_fit; }
    // The columns left out and the numbers typed as text (readingNotice); empty unloaded.
    QString notice() const;

    // Fits `trait` and chooses it. Throws varnel::Error (naming the trait) when it cannot
    // be fitted; the choice then stays as it was.
    void chooseTrait(int trait);

    // The trait of `book` that `asked` names (accents, case and runs of whitespace aside;
    // the name without its unit in brackets also serves).
    static std::optional<int> traitNamed(const FieldBook& book, const QString& asked);

signals:
    // A book was loaded or forgotten, or another trait chosen.
    void changed();

private:
    std::optional<FieldBook> m_book;
    int m_trait = 0;
    stats::TrialFit m_fit;
};

} // namespace varnel::fieldbook
