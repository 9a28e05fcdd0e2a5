/*
 * Builds a save dialog with one name filter per offered export choice and tracks which filter is
 * selected, so the default suffix and the returned choice follow it. The dialog then runs through
 * FilePanel::run. The result pairs the chosen path with the choice in force when the panel closed.
 */
#include "app/services/SavePanel.h"

#include "app/services/FilePanel.h"
#include "app/services/RecentFolder.h"
#include "app/session/TranscriptExport.h"

#include <QFileDialog>

#include <memory>

namespace SavePanel {

QCoro::Task<std::optional<AppModelServices::SaveLocation>> chooseURL(QString suggestedName,
                                                                     QList<ExportChoice> offered)
{
    // An empty list gets one default-constructed choice, so filters.first() and offered.first()
    // below always have an element.
    if (offered.isEmpty()) offered.append(ExportChoice{});
    QStringList filters;
    for (const ExportChoice& choice : offered) filters.append(TranscriptExport::filterName(choice));

    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Save Transcript"), RecentFolder::path());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.first());
    dialog->setDefaultSuffix(TranscriptExport::suffix(offered.first().format));
    // The filter in force when the panel closes; a name typed without an extension gets the
    // filter's.
    auto selected = std::make_shared<ExportChoice>(offered.first());
    // Filters and offered choices share indexes; a filter text not found in the list leaves the
    // choice and suffix as they were.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                     [dialog, filters, offered, selected](const QString& filter) {
                         // The shared pointer lets the lambda's copy and this coroutine see the
                         // same choice, which is read after the await below.
                         const qsizetype index = filters.indexOf(filter);
                         if (index < 0) return;
                         *selected = offered[index];
                         dialog->setDefaultSuffix(TranscriptExport::suffix(selected->format));
                     });
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    // Presets the file name field with the suggested name.
    dialog->selectFile(suggestedName);
    auto chosen = FilePanel::run(dialog, QStringLiteral("Choose where to save the transcript."));
    const std::optional<QString> path = co_await chosen;
    if (!path) co_return std::nullopt;
    co_return AppModelServices::SaveLocation{*path, *selected};
}

} // namespace SavePanel
