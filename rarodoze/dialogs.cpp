/*
 * Implements the helpers the dialogs share. Tr picks each text from a table indexed by the Text
 * value. LocalName maps localization numbers onto that table. FromCp1251 and ToCp1251 convert
 * between code page 1251 and QString, and TCp1251Validator refuses what that code page cannot
 * hold. AddLayerTree and StoreLayerTree work as a pair: the layer numbers and kind incodes that
 * the first stores under kLayerRole and kIncodeRole are what the second reads back into a
 * selection context.
 */
#include "dialogs.h"

#include "cp1251.h"

#include <QTreeWidgetItem>
#include <QWidget>
#include <array>

namespace rarodoze {
namespace {

// One entry per Text value: the English text first, the Russian second.
struct Pair {
    const char* english;
    const char* russian;
};

// In the order of Text.
constexpr auto kTexts = std::to_array<Pair>({
    {"OK", "ОК"},
    {"Cancel", "Отказ"},
    {"All", "Все"},
    {"Layers", "Слои"},
    {"Without a layer", "Вне слоёв"},
    {"Object from the classifier", "Объект из классификатора"},
    {"Display content", "Состав отображения"},
    {"Map", "Карта"},
    {"User map", "Пользовательская карта"},
    {"Line", "Линейный"},
    {"Polygone", "Площадной"},
    {"Point", "Точечный"},
    {"Title", "Подпись"},
    {"Vector", "Векторный"},
    {"Mixed", "Шаблон"},
    {"Object information", "Информация об объекте"},
    {"Kind", "Вид объекта"},
    {"Code", "Код"},
    {"Key", "Ключ"},
    {"Localization", "Локализация"},
    {"Layer", "Слой"},
    {"Sheet", "Лист"},
    {"Text", "Подпись"},
    {"Points", "Точек"},
    {"First point (X, Y), m", "Первая точка (X, Y), м"},
    {"Map", "Карта"},
    {"No objects here", "Объекты не найдены"},
    {"Object search", "Поиск объектов"},
    {"All maps", "Все карты"},
    {"Only objects shown", "Только отображаемые"},
    {"Attribute", "Семантика"},
    {"(none)", "(нет)"},
    {"Value", "Значение"},
    {"Objects found", "Найденные объекты"},
    {"About the object", "Сведения об объекте"},
    {"a kind the classifier lacks", "вида нет в классификаторе"},
});
// A Text value added without a pair, or a pair without a value, stops the build. Pairs in the
// wrong order still compile, so they must follow the enum by hand.
static_assert(kTexts.size() == size_t(Text::Count), "one pair of texts for every Text");

}  // namespace

QString Tr(const FormTaskParams* task, Text text)
{
    // The enum value is the index, so Text::Count itself must never be passed.
    const Pair& p = kTexts[size_t(text)];
    // A null task, or any Language other than 1, gives the Russian text.
    return QString::fromUtf8(task && task->Language == 1 ? p.english : p.russian);
}

QString LocalName(const FormTaskParams* task, int local)
{
    // Localizations 0 to 5 follow LocalLine in the enum, so 0 gives LocalLine and 3 gives
    // LocalText. Any other number is shown as its digits; for example, 7 gives "7".
    if (local < 0 || local > 5)
        return QString::number(local);
    return Tr(task, Text(int(Text::LocalLine) + local));
}

QString FromCp1251(const char* text)
{
    // A null pointer gives an empty QString rather than a failure.
    return text ? QString::fromStdString(cp1251::ToUtf8(text)) : QString();
}

QByteArray ToCp1251(const QString& text)
{
    // toStdString yields UTF-8, which is what cp1251::FromUtf8 takes.
    return QByteArray::fromStdString(cp1251::FromUtf8(text.toStdString()));
}

QValidator::State TCp1251Validator::validate(QString& input, int&) const
{
    // The cursor position is ignored. Returning Invalid rejects the keystroke itself, so a
    // character outside code page 1251 never reaches the box.
    return cp1251::TryFromUtf8(input.toStdString()) ? Acceptable : Invalid;
}

// Kinds are scanned once per layer, so the classifier is read layers × kinds times. A kind whose
// Segment matches no layer number from 1 to the count never appears.
void AddLayerTree(QTreeWidgetItem* parent, HRSC rsc, HSELECT select)
{
    const int layers = mapGetRscSegmentCount(rsc);
    const int kinds = mapGetRscObjectCount(rsc);
    for (int layer = 1; layer <= layers; ++layer) {
        auto* layerItem = new QTreeWidgetItem(parent, {FromCp1251(mapGetRscSegmentName(rsc, layer))});
        layerItem->setData(0, kLayerRole, layer);
        // With auto-tristate, a layer that has kinds shows checked, unchecked or partial as its
        // kinds dictate.
        layerItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                            Qt::ItemIsAutoTristate);
        const bool layerOn = mapIsLayerSelected(select, layer);
        for (int incode = 1; incode <= kinds; ++incode) {
            RSCOBJECT kind{};
            if (!mapGetRscObject(rsc, incode, &kind) || kind.Segment != layer)
                continue;
            auto* kindItem = new QTreeWidgetItem(layerItem, {FromCp1251(kind.Name)});
            kindItem->setData(0, kIncodeRole, incode);
            kindItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // A kind starts checked only when both its layer and the kind itself are selected in
            // the context.
            kindItem->setCheckState(0, layerOn && mapIsObjectSelected(select, incode) ? Qt::Checked : Qt::Unchecked);
        }
        // A layer with kinds takes its state from them.
        if (layerItem->childCount() == 0)
            layerItem->setCheckState(0, layerOn ? Qt::Checked : Qt::Unchecked);
    }
}

void StoreLayerTree(const QTreeWidgetItem* parent, HSELECT select)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem* layerItem = parent->child(i);
        // A partially checked layer counts as selected, so a layer with any kind ticked stays on.
        mapSelectLayer(select, layerItem->data(0, kLayerRole).toInt(), layerItem->checkState(0) != Qt::Unchecked);
        for (int k = 0; k < layerItem->childCount(); ++k) {
            const QTreeWidgetItem* kindItem = layerItem->child(k);
            // A kind is selected only when fully checked. Kind rows have no tristate, so that is
            // either checked or unchecked.
            mapSelectObject(select, kindItem->data(0, kIncodeRole).toInt(), kindItem->checkState(0) == Qt::Checked);
        }
    }
}

void ApplyDialogFont(QWidget* dialog)
{
    int size = 0;
    // The font size is returned through the pointer. An empty family leaves the dialog's own font
    // untouched, including its size.
    const QString family = FromCp1251(mapGetDialogStringFont(&size));
    if (family.isEmpty())
        return;
    QFont font = dialog->font();
    font.setFamily(family);
    if (size > 0)
        font.setPointSize(size);
    dialog->setFont(font);
}

QWidget* ParentOf(const FormTaskParams* task)
{
    // The caller's Handle is taken as a QWidget pointer without any check.
    return task ? reinterpret_cast<QWidget*>(task->Handle) : nullptr;
}

}  // namespace rarodoze
