#pragma once

#include "app/ui/about/AboutUIState.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class AppUpdater;
class QPushButton;
class QToolButton;

// The about sheet: who the application is, the text-size buttons, what each engine is and
// costs, where the models live, typical resource use, and the row of Update, Dictionary,
// Support, Licences and Close.
//
// It knows the session controller only through what it is handed: the current text scale
// (kept current with setFontScale), the fontScaleRequested signal to connect to the
// controller's setFontScale, and a factory for the dictionary editor shown over the sheet.
class AboutSheet : public QDialog {
    Q_OBJECT
public:
    using DictionarySheetFactory = std::function<QDialog*(QWidget* parent)>;

    AboutSheet(AppUpdater& updater, double fontScale, DictionarySheetFactory makeDictionarySheet,
               QWidget* parent = nullptr);

    AboutUIState& uiState() { return ui_; }
    void setFontScale(double scale);

signals:
    void fontScaleRequested(double scale);

private:
    QWidget* makeHeader();
    QWidget* makeTextSizeButtons();
    QWidget* makeModelsFolder();
    QWidget* makeButtonRow(AppUpdater& updater);
    void showLicenses(bool show);
    void showDictionary(bool show);

    AboutUIState ui_;
    double fontScale_;
    DictionarySheetFactory makeDictionarySheet_;
    QToolButton* decrease_ = nullptr;
    QToolButton* increase_ = nullptr;
    QPointer<QDialog> licenses_;
    QPointer<QDialog> dictionary_;
};
