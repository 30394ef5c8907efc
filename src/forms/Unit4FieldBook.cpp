// SPDX-License-Identifier: GPL-3.0-or-later
// The detailed analysis of a field book's trait: the error from the trial's own fit.
#include "Unit4.h"

#include "core/NumberText.h"

#include <QLineEdit>

void TForm4::setFittedError(std::optional<varnel::FittedTrialError> error)
{
    const bool wasFitted = bool(m_fitted);
    m_fitted = std::move(error);
    const QChar separator = varnel::DecimalSeparator::current();
    for (QLineEdit* field : {edtQMR, edtRepeticoes, edtGL})
        field->setReadOnly(bool(m_fitted));
    if (m_fitted) {
        edtQMR->setText(varnel::formatGeneral(m_fitted->error.meanSquare, separator));
        edtRepeticoes->setText(QString::number(m_fitted->error.replicates));
        edtGL->setText(QString::number(m_fitted->error.degreesOfFreedom));
    } else if (wasFitted) {
        // The fit's figures are no typed error of the breeder's.
        for (QLineEdit* field : {edtQMR, edtRepeticoes, edtGL})
            field->clear();
    }
    InputsChange();
}
