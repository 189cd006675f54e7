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
    ObjectInfo, Kind, Code, Key, Localization, Layer, Sheet, Text, Points, FirstPoint, Map,
    NothingFound, Search, AllMaps, OnlyShown, Attribute, NoAttribute, Value, ObjectsFound, AboutObject,
    UnknownKind,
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

// A library handle owned for the length of one call, released on every way
// out; it stands for the handle wherever the library wants one, 0 when the
// library could not make it.
template <class Handle, void (*Release)(Handle)>
class TOwned {
public:
    explicit TOwned(Handle handle) : handle_(handle) {}
    ~TOwned()
    {
        if (handle_)
            Release(handle_);
    }
    TOwned(TOwned&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    TOwned(const TOwned&) = delete;
    TOwned& operator=(const TOwned&) = delete;
    TOwned& operator=(TOwned&&) = delete;

    operator Handle() const { return handle_; }

private:
    Handle handle_;
};

// A selection context of one site.
class TContext : public TOwned<HSELECT, mapDeleteSelectContext> {
public:
    TContext(HMAP map, HSITE site) : TOwned(site ? mapCreateSiteSelectContext(map, site) : 0) {}
};

// An object handle.
using TObject = TOwned<HOBJ, mapFreeObject>;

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
