// The classifier code editor: an edit box holding one entry of a site's
// classifier (an object kind, a semantic or a layer) as a code, a key or a
// name; its button chooses the entry from the classifier.
#pragma once

#include "mCommBtn.h"
#include "maptype.h"

#include <QPointer>
#include <QString>

class TMapSelectObjectRsc;
class TMapView;
class TfrmSemanticChoice;

enum TDialogKindClass : int {
    dkObjCode,
    dkObjKey,
    dkObjName,
    dkSemCode,
    dkSemName,
    dkSemKey,
    dkLayerCode,
    dkLayerKey,
    dkLayerName,
};

class TMapClassEdit : public TMapCustomComboEdit {
    Q_OBJECT
public:
    explicit TMapClassEdit(QWidget* parent = nullptr);
    ~TMapClassEdit() override;

    // The classifier key of the current entry; setting it looks the entry
    // up and changes nothing when that fails.
    const QString& Key() const { return key_; }
    void SetKey(const QString& key);
    // Internal code (object kinds) or number (semantics, layers) of the
    // current entry; set through the lookup as Key.
    int InCode() const { return inCode_; }
    void SetInCode(int inCode);
    // Number of the map (0) or user map whose classifier is used; a number
    // above the document's user maps, or any but 0 without a document, is
    // ignored.
    int SiteNum() const { return siteNum_; }
    void SetSiteNum(int number);
    int SemanticCode() const { return semanticCode_; }
    int LayerObjectCode() const { return layerObjectCode_; }

    TLOCALS Locals() const { return locals_; }
    void SetLocals(TLOCALS locals) { locals_ = locals; }
    TDialogKindClass DialogKind() const { return dialogKind_; }
    void SetDialogKind(TDialogKindClass kind);
    // The view whose document supplies the classifier; not owned.
    TMapView* MapView() const;
    void SetMapView(TMapView* view);

    const RscObjectChoice& Choice() const { return choice_; }
    TMapSelectObjectRsc* ObjectDialog() const;
    TfrmSemanticChoice* SemanticDialog() const;

    // Make the entry of key / internal code current: key, code and text
    // follow. False, changing nothing, without a document, for a negative
    // site, or an entry the classifier lacks.
    bool SelectByKey(const QString& key);
    bool SelectByInCode(int inCode);

    // The classifier choice for the box's kind.
    void ButtonClick() override;

signals:
    // Around a completed choice; the text and flag are the handlers' own.
    void OnBeforeDialog(QObject* Sender, QString& Text, bool& Result);
    void OnAfterDialog(QObject* Sender, QString& Text, bool& Result);

private:
    struct Entry {
        int value = 0;
        QString key;
        QString shown;
    };

    bool IsObjectKind() const { return dialogKind_ <= dkObjName; }
    bool IsSemanticKind() const { return dialogKind_ >= dkSemCode && dialogKind_ <= dkSemKey; }
    bool IsLayerKind() const { return dialogKind_ >= dkLayerCode; }
    HMAP Document() const;
    HRSC Classifier() const;
    bool Take(const Entry& entry);
    void PrepareDialogs();
    // The object dialog's choice of a site, taken against that site's
    // classifier; the box keeps its site when the entry cannot be taken.
    bool TakeChoice(int inCode);
    // Opens the object dialog on the kind of the code typed in the box.
    void SeedFromTypedCode();

    QString key_;
    int inCode_ = 0;
    int siteNum_ = 0;
    int semanticCode_ = 0;
    int layerObjectCode_ = 0;
    TLOCALS locals_ = AllLocals;
    QPointer<TMapSelectObjectRsc> objectDialog_;
    QPointer<TfrmSemanticChoice> semanticDialog_;
    QPointer<TMapView> mapView_;
    RscObjectChoice choice_{};
    TDialogKindClass dialogKind_ = dkObjCode;
};
