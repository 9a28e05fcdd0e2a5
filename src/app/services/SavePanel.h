#pragma once

#include "app/session/AppModelServices.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The panel that asks where to export the transcript and in which form: a filter for each
// offered form, the first selected, the name preset.
namespace SavePanel {

// The chosen location and the filter selected at that moment, or none when the user cancels.
QCoro::Task<std::optional<AppModelServices::SaveLocation>> chooseURL(QString suggestedName,
                                                                     QList<ExportChoice> offered);

} // namespace SavePanel
