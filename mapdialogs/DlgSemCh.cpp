/*
 * Dialog that lists the semantics of one site's classifier in a code column and a name column and
 * returns the code picked. Choose reloads only when the document or site differs from the previous
 * call, puts the cursor on the current code and runs the dialog modally. FillList reads and sorts
 * the entries, and FillGrid puts them in the table with each code stored on its row. CodeOfRow
 * reads that code back, giving 0 for no row.
 */
#include "DlgSemCh.h"

#include "maptexts.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

TfrmSemanticChoice::TfrmSemanticChoice(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSemanticChoice"));
    resize(348, 216);
    setMinimumSize(300, 120);

    sgSemName = new QTableWidget(0, 2, this);
    sgSemName->setObjectName(QStringLiteral("sgSemName"));
    sgSemName->setAccessibleName(MapMessage(42));
    sgSemName->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgSemName->setSelectionMode(QAbstractItemView::SingleSelection);
    sgSemName->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSemName->verticalHeader()->hide();
    sgSemName->verticalHeader()->setDefaultSectionSize(18);
    sgSemName->setColumnWidth(0, 46);
    sgSemName->setColumnWidth(1, 296);
    sgSemName->horizontalHeader()->setStretchLastSection(true);
    sgSemName->horizontalHeader()->setSectionsMovable(true);
    sgSemName->horizontalHeader()->setSectionsClickable(true);
    sgSemName->setHorizontalHeaderLabels({MapMessage(21), MapMessage(42)});

    lbCurrKey = new QLabel(MapMessage(44), this);
    lbCurrKey->setObjectName(QStringLiteral("lbCurrKey"));
    btnOk = new QPushButton(MapMessage(24), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(MapMessage(8), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbCurrKey, 1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sgSemName, 1);
    layout->addLayout(bottom);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Logical indexes are used, so moved sections still sort by their own column: column 1 sorts
    // by name, any other by code.
    connect(sgSemName->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        SetSortByName(logical == 1);
    });
    connect(sgSemName, &QTableWidget::currentCellChanged, this, [this] { ShowCurrentKey(); });
    // Rows whose code reads back as 0 do not accept the dialog.
    connect(sgSemName, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (CodeOfRow(row) != 0)
            accept();
    });
    ShowSortIndicator();
}

void TfrmSemanticChoice::SetSortByName(bool value)
{
    if (value == sortByName_)
        return;
    // The current code is taken before refilling and its row made current again; with no current
    // row the code is 0, which no listed entry has, so nothing is selected.
    const int current = CodeOfRow(sgSemName->currentRow());
    sortByName_ = value;
    FillList();
    for (int row = 0; row < sgSemName->rowCount(); ++row)
        if (CodeOfRow(row) == current)
            sgSemName->setCurrentCell(row, 1);
}

void TfrmSemanticChoice::ShowSortIndicator()
{
    sgSemName->horizontalHeader()->setSortIndicatorShown(true);
    sgSemName->horizontalHeader()->setSortIndicator(sortByName_ ? 1 : 0, Qt::AscendingOrder);
}

// The entries of the site's own classifier; attributes without a code are
// left out. Codes sort as numbers.
void TfrmSemanticChoice::FillList()
{
    entries_.clear();
    const int count = rsc_ ? mapGetRscSemanticCount(rsc_) : 0;
    // Semantic numbers run from 1 to the count; a missing classifier or a count of 0 leaves the
    // list empty.
    for (int number = 1; number <= count; ++number) {
        const int code = mapGetRscSemanticCodeByNumber(rsc_, number);
        if (code != 0)
            entries_.push_back({code, MapText(mapGetRscSemanticNameByNumber(rsc_, number))});
    }
    if (sortByName_)
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            const int order = QString::localeAwareCompare(a.name, b.name);
            // Equal names fall back to code order, so the order does not depend on the
            // classifier's numbering.
            return order != 0 ? order < 0 : a.code < b.code;
        });
    else
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    FillGrid();
}

void TfrmSemanticChoice::FillGrid()
{
    sgSemName->clearContents();
    sgSemName->setRowCount(static_cast<int>(entries_.size()));
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        // The code is shown right-aligned in six characters (45 becomes "    45") and stored as an
        // integer as well, so CodeOfRow never parses the text.
        auto* code = new QTableWidgetItem(QStringLiteral("%1").arg(entries_[row].code, 6));
        code->setData(Qt::UserRole, entries_[row].code);
        sgSemName->setItem(row, 0, code);
        sgSemName->setItem(row, 1, new QTableWidgetItem(entries_[row].name));
    }
    ShowSortIndicator();
    ShowCurrentKey();
}

int TfrmSemanticChoice::CodeOfRow(int row) const
{
    const QTableWidgetItem* item = row >= 0 ? sgSemName->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TfrmSemanticChoice::ShowCurrentKey()
{
    const int code = CodeOfRow(sgSemName->currentRow());
    const QString key = code && rsc_ ? MapText(mapGetRscSemanticKey(rsc_, code)) : QString();
    lbCurrKey->setText(MapMessage(44) + QStringLiteral(": ") + key);
}

int TfrmSemanticChoice::Choose(HMAP document, HSITE siteIdent, int currentCode)
{
    // The grid is cleared and rsc_ reset before the new pair is stored, so a null document leaves
    // an empty list and later calls with that document return 0 without reloading.
    if (document != document_ || siteIdent != site_) {
        entries_.clear();
        rsc_ = 0;
        FillGrid();
        document_ = document;
        site_ = siteIdent;
        if (document == 0)
            return 0;
        rsc_ = mapGetRscIdent(document, siteIdent);
        FillList();
    }
    if (document_ == 0 || rsc_ == 0)
        return 0;

    // Without a matching row the first row becomes current; with several matches the last one
    // wins.
    int row = 0;
    for (int r = 0; r < sgSemName->rowCount(); ++r)
        if (CodeOfRow(r) == currentCode)
            row = r;
    if (sgSemName->rowCount() > 0) {
        sgSemName->setCurrentCell(row, 1);
        sgSemName->scrollToItem(sgSemName->item(row, 1), QAbstractItemView::PositionAtTop);
    }
    ShowCurrentKey();

    const int chosenRow = exec() == QDialog::Accepted ? sgSemName->currentRow() : -1;
    const int code = CodeOfRow(chosenRow);
    // Cancel yields row -1 and code 0; an accepted dialog with no selected item also returns 0 and
    // leaves the previous choice fields as they were.
    if (code == 0 || sgSemName->selectedItems().isEmpty())
        return 0;
    chosenCode_ = code;
    const char* key = mapGetRscSemanticKey(rsc_, code);
    chosenKey_ = MapText(key);
    // The number is looked up again from the key rather than taken from the list.
    chosenNumber_ = mapGetRscSemanticByKey(rsc_, key);
    chosenName_ = sgSemName->item(chosenRow, 1)->text();
    return code;
}
