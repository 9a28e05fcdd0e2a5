#pragma once

#include <QObject>

// What the about sheet shows on top of itself; lives as long as the sheet.
class AboutUIState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showLicenses() const { return showLicenses_; }
    void setShowLicenses(bool show);
    bool showDictionary() const { return showDictionary_; }
    void setShowDictionary(bool show);

signals:
    void showLicensesChanged(bool show);
    void showDictionaryChanged(bool show);

private:
    bool showLicenses_ = false;
    bool showDictionary_ = false;
};
