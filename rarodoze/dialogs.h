// What the dialogs of the library share: texts in the caller's language,
// code page 1251 at the boundary, the parent window.
#pragma once

#include "rarodoze.h"

#include <QString>

class QWidget;

namespace rarodoze {

enum class Text {
    Ok, Cancel, All, Layers, NoLayer, ChooseKind, ViewStaff, MainMap, UserMap,
    LocalLine, LocalSquare, LocalMark, LocalText, LocalVector, LocalPattern,
    ObjectInfo, Kind, Code, Key, Localization, Layer, Sheet, Text, Attributes, Points, FirstPoint, Map,
    NothingFound, Search, AllMaps, OnlyShown, Attribute, NoAttribute, Value,
};

// The text in the language of the record (1 English, anything else Russian).
QString Tr(const FormTaskParams* task, Text text);
QString LocalName(const FormTaskParams* task, int local);

QString FromCp1251(const char* text);
QByteArray ToCp1251(const QString& text);

// Gives a dialog the font the program set for the library's dialogs, if any.
void ApplyDialogFont(QWidget* dialog);

// The window the dialog is modal over; null when none is given.
QWidget* ParentOf(const FormTaskParams* task);

}  // namespace rarodoze
