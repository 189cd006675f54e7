// What the dialogs of the library share: texts in the caller's language,
// code page 1251 at the boundary, the parent window.
#pragma once

#include "rarodoze.h"

#include <QString>
#include <QValidator>
#include <utility>
#include <Qt>

class QTreeWidgetItem;
class QWidget;

namespace rarodoze {

enum class Text {
    Ok, Cancel, All, Layers, NoLayer, ChooseKind, ViewStaff, MainMap, UserMap,
    LocalLine, LocalSquare, LocalMark, LocalText, LocalVector, LocalPattern,
    ObjectInfo, Kind, Code, Key, Localization, Layer, Sheet, Text, Attributes, Points, FirstPoint, Map,
    NothingFound, Search, AllMaps, OnlyShown, Attribute, NoAttribute, Value, ObjectsFound, AboutObject,
    Count  // of the texts above
};

// The text in the language of the record (1 English, anything else Russian).
QString Tr(const FormTaskParams* task, Text text);
QString LocalName(const FormTaskParams* task, int local);

QString FromCp1251(const char* text);
// Raises cp1251::EncodeError for a text code page 1251 cannot hold.
QByteArray ToCp1251(const QString& text);

// Lets into an edit box only text code page 1251 can hold, so what the user
// typed is what the library stores.
class TCp1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// A selection context of one site, owned for the length of one call; it
// stands for its handle wherever the library wants one. 0 when the library
// could not make it.
class TContext {
public:
    TContext(HMAP map, HSITE site) : handle_(site ? mapCreateSiteSelectContext(map, site) : 0) {}
    ~TContext()
    {
        if (handle_)
            mapDeleteSelectContext(handle_);
    }
    TContext(TContext&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;
    TContext& operator=(TContext&&) = delete;

    operator HSELECT() const { return handle_; }

private:
    HSELECT handle_;
};

// An object handle owned for the length of one call, freed on every way out.
class TObject {
public:
    explicit TObject(HOBJ handle) : handle_(handle) {}
    ~TObject()
    {
        if (handle_)
            mapFreeObject(handle_);
    }
    TObject(TObject&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    TObject& operator=(TObject&&) = delete;

    operator HOBJ() const { return handle_; }

private:
    HOBJ handle_;
};

// Item roles of the layer and kind check trees.
inline constexpr int kLayerRole = Qt::UserRole + 1;
inline constexpr int kIncodeRole = Qt::UserRole + 2;

// Adds under parent one check item per layer of the classifier, and under
// each the kinds of that layer, checked as the context selects them.
void AddLayerTree(QTreeWidgetItem* parent, HRSC rsc, HSELECT select);
// Writes the check boxes of the layers under parent back into the context.
void StoreLayerTree(const QTreeWidgetItem* parent, HSELECT select);

// Gives a dialog the font the program set for the library's dialogs, if any.
void ApplyDialogFont(QWidget* dialog);

// The window the dialog is modal over; null when none is given.
QWidget* ParentOf(const FormTaskParams* task);

}  // namespace rarodoze
