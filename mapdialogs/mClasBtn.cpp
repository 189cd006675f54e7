/*
 * Edit box holding one entry of a site's classifier, an object kind, a semantic or a layer, shown
 * as code, key or name according to DialogKind. SelectByKey and SelectByInCode look the entry up
 * in the classifier of siteNum_ and pass it to Take, which stores it only when complete and seeds
 * the object dialog. ButtonClick rebuilds the dialog for the current kind, refreshes the entry so
 * the dialog starts on it, runs the dialog and takes the result.
 */
#include "mClasBtn.h"

#include "DlgGetOb.h"
#include "DlgSemCh.h"
#include "cp1251.h"
#include "mapcmp.h"
#include "maptexts.h"

#include <QMessageBox>
#include <cstring>
#include <exception>
#include <optional>

namespace {

// The name of an object description: at most its 32 bytes.
QString DescriptionName(const RSCOBJECT& description)
{
    // strnlen bounds the read to the Name field, so a name filling all 32 bytes without a
    // terminator still converts.
    return MapText(std::string(description.Name, strnlen(description.Name, sizeof description.Name)).c_str());
}

std::optional<std::string> KeyForLibrary(const QString& key)
{
    // An empty result, for a key the conversion cannot carry, makes SelectByKey return false.
    return cp1251::TryFromUtf8(key.toStdString());
}

}  // namespace

TMapClassEdit::TMapClassEdit(QWidget* parent) : TMapCustomComboEdit(parent) {}

TMapClassEdit::~TMapClassEdit() = default;

TMapView* TMapClassEdit::MapView() const
{
    return mapView_;
}

TMapSelectObjectRsc* TMapClassEdit::ObjectDialog() const
{
    return objectDialog_;
}

TfrmSemanticChoice* TMapClassEdit::SemanticDialog() const
{
    return semanticDialog_;
}

HMAP TMapClassEdit::Document() const
{
    return mapView_ ? mapView_->GetMapHandle() : 0;
}

HRSC TMapClassEdit::Classifier() const
{
    const HMAP document = Document();
    return document ? mapGetRscIdent(document, mapGetSiteIdent(document, siteNum_)) : 0;
}

void TMapClassEdit::SetKey(const QString& key)
{
    SelectByKey(key);
}

void TMapClassEdit::SetInCode(int inCode)
{
    // Take has already stored the lookup's value; the requested code then replaces it.
    if (SelectByInCode(inCode))
        inCode_ = inCode;
}

void TMapClassEdit::SetSiteNum(int number)
{
    if (number == siteNum_ || !mapView_)
        return;
    const HMAP document = Document();
    const int count = document ? mapGetSiteCount(document) : 0;
    // Valid numbers run from 0, the document's own map, to the site count; without a document only
    // 0 passes.
    if (number >= 0 && number <= count)
        siteNum_ = number;
}

void TMapClassEdit::SetDialogKind(TDialogKindClass kind)
{
    if (kind == dialogKind_)
        return;
    dialogKind_ = kind;
    PrepareDialogs();
}

void TMapClassEdit::SetMapView(TMapView* view)
{
    if (view == mapView_)
        return;
    mapView_ = view;
    PrepareDialogs();
}

bool TMapClassEdit::Take(const Entry& entry)
{
    // An incomplete entry, from a failed lookup, is rejected so the box keeps its previous key,
    // code and text.
    if (entry.key.isEmpty() || entry.value == 0 || entry.shown.isEmpty())
        return false;
    key_ = entry.key;
    inCode_ = entry.value;
    setText(entry.shown);
    // The object dialog opens on this entry, in this box's classifier.
    if (objectDialog_ && !IsSemanticKind()) {
        // For layers the dialog opens on the object code the layer lookup stored, since it chooses
        // object kinds.
        objectDialog_->LastCode = IsLayerKind() ? layerObjectCode_ : inCode_;
        objectDialog_->LastSiteNumber = siteNum_;
    }
    return true;
}

bool TMapClassEdit::SelectByKey(const QString& key)
{
    const HRSC rsc = siteNum_ >= 0 ? Classifier() : 0;
    const std::optional<std::string> k = KeyForLibrary(key);
    if (!rsc || !k)
        return false;
    Entry entry;
    entry.key = key;
    if (IsObjectKind()) {
        RSCOBJECT description{};
        // The key becomes an internal code and its description is read; the returned value is the
        // entry's code, and with 0 the code form leaves the text empty so Take rejects it.
        entry.value = mapGetRscObject(rsc, mapGetRscObjectKeyIncode(rsc, k->c_str()), &description);
        if (dialogKind_ == dkObjCode)
            entry.shown = entry.value ? QString::number(description.Code) : QString();
        else if (dialogKind_ == dkObjKey)
            entry.shown = key;
        else
            entry.shown = DescriptionName(description);
    } else if (IsSemanticKind()) {
        entry.value = mapGetRscSemanticByKey(rsc, k->c_str());
        // For semantics the value is the semantic's number and the code comes from it;
        // semanticCode_ changes only when that code is nonzero.
        const int code = mapGetRscSemanticCodeByNumber(rsc, entry.value);
        if (code != 0)
            semanticCode_ = code;
        if (dialogKind_ == dkSemCode)
            entry.shown = QString::number(code);
        else if (dialogKind_ == dkSemName)
            entry.shown = MapText(mapGetRscSemanticNameByNumber(rsc, entry.value));
        else
            entry.shown = key;
    } else {
        entry.value = mapGetRscSegmentByKey(rsc, k->c_str());
        if (dialogKind_ == dkLayerCode)
            entry.shown = QString::number(entry.value);
        else if (dialogKind_ == dkLayerKey)
            entry.shown = key;
        else
            entry.shown = MapText(mapGetRscSegmentName(rsc, entry.value));
        // Each layer lookup also records an object code of the layer, which Take hands to the
        // object dialog.
        layerObjectCode_ = mapGetRscObjectCodeInLayer(rsc, entry.value, 1);
    }
    return Take(entry);
}

bool TMapClassEdit::SelectByInCode(int inCode)
{
    const HRSC rsc = siteNum_ >= 0 ? Classifier() : 0;
    if (!rsc)
        return false;
    Entry entry;
    entry.value = inCode;
    if (IsObjectKind()) {
        entry.key = MapText(mapGetRscObjectKey(rsc, inCode));
        RSCOBJECT description{};
        entry.value = mapGetRscObject(rsc, inCode, &description);
        if (dialogKind_ == dkObjCode)
            entry.shown = entry.value ? QString::number(description.Code) : QString();
        else if (dialogKind_ == dkObjKey)
            entry.shown = entry.key;
        else
            entry.shown = DescriptionName(description);
    } else if (IsSemanticKind()) {
        const int code = mapGetRscSemanticCodeByNumber(rsc, inCode);
        if (code != 0)
            semanticCode_ = code;
        entry.key = MapText(mapGetRscSemanticKey(rsc, code));
        if (dialogKind_ == dkSemCode)
            entry.shown = QString::number(semanticCode_);
        else if (dialogKind_ == dkSemName)
            entry.shown = MapText(mapGetRscSemanticNameByNumber(rsc, inCode));
        else
            entry.shown = entry.key;
    } else {
        entry.key = MapText(mapGetRscSegmentKey(rsc, inCode));
        if (dialogKind_ == dkLayerCode)
            entry.shown = QString::number(inCode);
        else if (dialogKind_ == dkLayerKey)
            entry.shown = entry.key;
        else
            entry.shown = MapText(mapGetRscSegmentName(rsc, inCode));
        layerObjectCode_ = mapGetRscObjectCodeInLayer(rsc, inCode, 1);
    }
    return Take(entry);
}

void TMapClassEdit::PrepareDialogs()
{
    // Without a document the existing dialogs are kept unchanged.
    if (!Document())
        return;
    try {
        if (IsSemanticKind()) {
            // The old dialog is deleted and a new one built, so settings made on it are lost;
            // semanticCode_ is reset too and rebuilt when ButtonClick refreshes the entry.
            delete semanticDialog_;
            semanticDialog_ = new TfrmSemanticChoice(this);
            semanticDialog_->setWindowTitle(MapMessage(66));
            semanticCode_ = 0;
        } else {
            delete objectDialog_;
            objectDialog_ = new TMapSelectObjectRsc(this);
            objectDialog_->SetMapView(mapView_);
            objectDialog_->Caption = MapMessage(IsLayerKind() ? 65 : 64);
            objectDialog_->Locals = locals_;
        }
    } catch (const std::exception& e) {
        QMessageBox::warning(window(), window()->windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TMapClassEdit::SeedFromTypedCode()
{
    bool ok = false;
    // The box text is read as an external code; non-numeric text does nothing.
    const int code = text().trimmed().toInt(&ok);
    const HRSC rsc = ok ? Classifier() : 0;
    if (!rsc || !objectDialog_)
        return;
    for (int local = L_LINE; local <= L_PATTERN; ++local) {
        // Localizations in locals_ are tried from L_LINE to L_PATTERN; the first one giving an
        // internal code for this external code wins.
        const int inCode = (locals_ & LocalBit(TLOCAL(local))) ? mapGetRscObjectExcodeIncode(rsc, code, local) : 0;
        if (inCode != 0) {
            objectDialog_->LastCode = inCode;
            objectDialog_->LastSiteNumber = siteNum_;
            return;
        }
    }
}

bool TMapClassEdit::TakeChoice(int inCode)
{
    const int site = siteNum_;
    // The site is switched first so SelectByInCode looks the code up in the chosen site's
    // classifier.
    siteNum_ = choice_.SiteNumber;
    if (SelectByInCode(inCode))
        return true;
    siteNum_ = site;
    return false;
}

void TMapClassEdit::ButtonClick()
{
    TMapCustomComboEdit::ButtonClick();
    const HMAP document = Document();
    if (!document)
        return;
    QString text;
    bool result = false;
    emit OnBeforeDialog(this, text, result);
    // Dialogs are rebuilt before refresh, since refresh seeds the new object dialog's last choice
    // and the semantic code through Take.
    PrepareDialogs();

    auto refresh = [this] {
        if (inCode_ != 0)
            SelectByInCode(inCode_);
        if (!key_.isEmpty())
            SelectByKey(key_);
    };
    bool completed = false;
    if (IsSemanticKind()) {
        if (!semanticDialog_)
            return;
        const HSITE ident = mapGetSiteIdent(document, siteNum_);
        semanticDialog_->setWindowTitle(MapMessage(66));
        refresh();
        // The semantic is taken back by its key, which also sets its number and text.
        if (semanticDialog_->Choose(document, ident, semanticCode_) != 0)
            completed = SelectByKey(semanticDialog_->ChosenKey());
    } else {
        if (!objectDialog_)
            return;
        objectDialog_->Caption = MapMessage(IsLayerKind() ? 65 : 64);
        // The dialog opens on the box's entry and site; a code only typed
        // (or stored) opens it on that code's kind.
        refresh();
        if (inCode_ == 0 && key_.isEmpty() && dialogKind_ == dkObjCode)
            SeedFromTypedCode();
        if (objectDialog_ && objectDialog_->Execute(choice_))
            completed = TakeChoice(IsLayerKind() ? choice_.Layer : choice_.InCode);
    }
    if (!completed)
        return;
    if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
    result = true;
    emit OnAfterDialog(this, text, result);
}
