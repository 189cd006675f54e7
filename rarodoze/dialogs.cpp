#include "dialogs.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QWidget>
#include <array>

namespace rarodoze {
namespace {

struct Pair {
    const char* english;
    const char* russian;
};

constexpr std::array<Pair, 34> kTexts{{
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
    {"Attributes", "Семантика"},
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
}};

}  // namespace

QString Tr(const FormTaskParams* task, Text text)
{
    const Pair& p = kTexts[size_t(text)];
    return QString::fromUtf8(task && task->Language == 1 ? p.english : p.russian);
}

QString LocalName(const FormTaskParams* task, int local)
{
    if (local < 0 || local > 5)
        return QString::number(local);
    return Tr(task, Text(int(Text::LocalLine) + local));
}

QString FromCp1251(const char* text)
{
    if (!text)
        return {};
    QStringDecoder decode("windows-1251");
    return decode(QByteArray(text));
}

QByteArray ToCp1251(const QString& text)
{
    QStringEncoder encode("windows-1251");
    return encode(text);
}

void ApplyDialogFont(QWidget* dialog)
{
    int size = 0;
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
    return task ? reinterpret_cast<QWidget*>(task->Handle) : nullptr;
}

}  // namespace rarodoze
