// The semantic choice form: the semantics (attributes) of one site's
// classifier in a two-column list, sorted by name or by code.
#pragma once

#include "zuvedoza.h"

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

class TfrmSemanticChoice : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSemanticChoice(QWidget* parent = nullptr);

    // Shows the semantics of site `siteIdent` of `document`, on the row of
    // currentCode (the first row when it is not listed). The chosen code,
    // or 0 on cancel, with nothing chosen, without a document or classifier.
    int Choose(HMAP document, HSITE siteIdent, int currentCode);

    // Sorting: by name (true, the default) or by code, numerically.
    bool SortByName() const { return sortByName_; }
    void SetSortByName(bool value);

    // The last choice.
    int ChosenCode() const { return chosenCode_; }
    const QString& ChosenName() const { return chosenName_; }
    const QString& ChosenKey() const { return chosenKey_; }
    int ChosenNumber() const { return chosenNumber_; }

    // Components, named as on the form. The list's column headers sort it:
    // column 0 by code, column 1 by name.
    QTableWidget* sgSemName;
    QLabel* lbCurrKey;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    struct Entry {
        int code;
        QString name;
    };

    void FillList();
    void FillGrid();
    void ShowSortIndicator();
    int CodeOfRow(int row) const;
    void ShowCurrentKey();

    std::vector<Entry> entries_;
    bool sortByName_ = true;
    HMAP document_ = 0;
    HSITE site_ = 0;
    HRSC rsc_ = 0;
    int chosenCode_ = 0;
    QString chosenName_;
    QString chosenKey_;
    int chosenNumber_ = 0;
};
