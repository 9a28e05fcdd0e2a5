#include "core/support/SaveFileLeftovers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace SaveFileLeftovers {

void remove(const QString& file)
{
    const QFileInfo target(file);
    QDir folder = target.absoluteDir();
    // QSaveFile names its temporary after the target plus a dot and six random characters.
    const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (temporary.match(name).hasMatch()) folder.remove(name);
    }
}

} // namespace SaveFileLeftovers
