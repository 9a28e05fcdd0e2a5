#pragma once

#include <QDialog>
#include <QUrl>

struct UpdateCheckResult;
class UpdateError;

// The outcome of an update check: a newer release with a link to download it, the news that
// this is the newest version, or why the check failed.
class UpdateResultDialog : public QDialog {
    Q_OBJECT
public:
    UpdateResultDialog(const UpdateCheckResult& result, QWidget* parent = nullptr);
    UpdateResultDialog(const UpdateError& error, QWidget* parent = nullptr);

    QString heading() const { return heading_; }
    // Plain text of the message, without markup.
    QString message() const { return message_; }
    // Empty unless a newer release is offered.
    QUrl downloadURL() const { return downloadURL_; }

private:
    void build(const QString& messageHtml, const QString& notes);

    QString heading_;
    QString message_;
    QUrl downloadURL_;
};
