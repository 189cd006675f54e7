/*
 * Keeps a catalogue of interface texts with an English and a Russian wording per message number,
 * and the language the map dialogs show. MapMessage looks an index up in the catalogue and returns
 * the column of the current language. SetMapLanguage changes that language and tells the GIS
 * library to word its own messages the same way, so the interface texts and the library's messages
 * agree. The language starts as Russian (2) until SetMapLanguage is called. TMapLibrary's reports
 * use entries 25 and 26, for example.
 */
#include "maptexts.h"

#include "zuvedoza.h"

#include <array>

namespace {

// One catalogue entry. Both strings are UTF-8 literals, which MapMessage decodes with fromUtf8.
struct TMapText {
    const char* english;
    const char* russian;
};

// Indexed by message number; each language shows its own column.
constexpr std::array<TMapText, 107> kMapTexts{{
    {"Line", "Линейный"},  // 0
    {"Polygone", "Площадной"},  // 1
    {"Point", "Точечный"},  // 2
    {"Title", "Подпись"},  // 3
    {"Vector", "Векторный"},  // 4
    {"Mixed", "Шаблон"},  // 5
    {"Clear", "Сбросить"},  // 6
    {"Show", "Показать"},  // 7
    {"Cancel", "Отказ"},  // 8
    {"Layers", "Слои"},  // 9
    {"Sheets", "Листы"},  // 10
    {"Objects", "Объекты"},  // 11
    {"Types", "Типы"},  // 12
    {"Find", "Найти"},  // 13
    {"Is chosen", "Выбрано"},  // 14
    {"From", "От"},  // 15
    {"To", "До"},  // 16
    {"Region", "Район"},  // 17
    {"Current value", "Текущее значение"},  // 18
    {"Append", "Добавить"},  // 19
    {"Delete", "Удалить"},  // 20
    {"Code", "Код"},  // 21
    {"Value", "Значение"},  // 22
    {"Name", "Название"},  // 23
    {"Choice", "Выбор"},  // 24
    {"Error in library loading", "Невозможно загрузить библиотеку"},  // 25
    {"Error in finding of procedure", "Невозможно найти процедуру в библиотеке"},  // 26
    {"Choice of area", "Выбор области"},  // 27
    {"Choice of semantics", "Выбор семантики"},  // 28
    {"Open", "Открыть"},  // 29
    {"Close", "Закрыть"},  // 30
    {"Properties", "Свойства"},  // 31
    {"Data list of map", "Список данных электронной карты"},  // 32
    {"Map", "Карта"},  // 33
    {"Plane", "План"},  // 34
    {"User map", "Пользовательская карта"},  // 35
    {"Raster", "Растр"},  // 36
    {"Matrix", "Матрица"},  // 37
    {"Matrix map of relief", "Матричная карта рельефа"},  // 38
    {"Matrix map of layers", "Матричная карта слоев"},  // 39
    {"Matrix map of quality", "Матричная карта качеств"},  // 40
    {"No view", "Не отображать"},  // 41
    {"Semantic", "Семантика"},  // 42
    {"Key", "Текущий ключ"},  // 43
    {"Current key", "Ключ"},  // 44
    {"File parametrs", "Параметры файла"},  // 45
    {"Size (bytes)", "Размер (байт)"},  // 46
    {"Width", "Ширина"},  // 47
    {"Hieght", "Высота"},  // 48
    {"Bite by pixel", "Бит на пискел"},  // 49
    {"Compress method", "Метод сжатия"},  // 50
    {"Map name", "Название карты"},  // 51
    {"map type", "Тип карты"},  // 52
    {"Data type", "Тип данных"},  // 53
    {"Palette", "Палитра (цветов)"},  // 54
    {"Open map file", "Открыть файл карты"},  // 55
    {"Select user map", "Выбор пользовательской карты"},  // 56
    {"Situation Map Files (*.SIT)|*.SIT", "Файлы карт обстановки(*.SIT)|*.SIT"},  // 57
    {"Select raster map", "Открыть растровую карту"},  // 58
    {"Raster File (*.rsw, *.rst)|*.rsw;*.rst", "Файл растра (*.rsw, *.rst)|*.rsw;*.rst"},  // 59
    {"Select matrix map", "Открыть матричную карту"},  // 60
    {"Matrix File (*.mtw, *.mtl, *.mtq, *.mtr)|*.mtw;*.mtl;*.mtq,*.mtr", "Файл матрицы (*.mtw, *.mtl, *.mtq, *.mtr)|*.mtw;*.mtl;*.mtq,*.mtr"},  // 61
    {"Creation of classifier file", "Создание файла классификатора"},  // 62
    {"File of the classifier (*.rsc)|*.rsc", "Файл классификатор (*.rsc)|*.rsc"},  // 63
    {"Object from the classifier", "Объект из классификатора"},  // 64
    {"Layer from the classifier", "Слой из классификатора"},  // 65
    {"Semantics from the classifier", "Семантика из классификатора"},  // 66
    {"Windows Bitmap File (*.bmp)|*.bmp", "Файл Windows Bitmap (*.bmp)|*.bmp"},  // 67
    {"JPEG File (*.jpg)|*.jpg", "Файл JPEG (*.jpg)|*.jpg"},  // 68
    {"Tag Image File(*.tif)|*.tif", "Файл Tag Image (*.tif)|*.tif"},  // 69
    {"Z-Soft PaintBrash File(*.pcx)|*.pcx", "Файл Z-Soft PaintBrash (*.pcx)|*.pcx"},  // 70
    {"INI File (*.ini)|*.ini", "Файл настроек (*.ini)|*.ini"},  // 71
    {"Visibility", "Степень видимости"},  // 72
    {"Fill", "Полное"},  // 73
    {"Deep", "Насыщенное"},  // 74
    {"Translucent", "Полупрозрачное"},  // 75
    {"Middle", "Среднее"},  // 76
    {"Transparent", "Прозрачное"},  // 77
    {"None", "Отсутствует"},  // 78
    {"Order of displaying", "Порядок отображения"},  // 79
    {"Over a map", "Над картой"},  // 80
    {"Under a map", "Под картой"},  // 81
    {"Undefined map type", "Тип карты не определен"},  // 82
    {"Erroneous map type", "Ошибочный тип карты"},  // 83
    {"Topographic", "Топографическая"},  // 84
    {"Geographic", "Обзорно-географическая"},  // 85
    {"Space navigation (GLOBE)", "Космонавигационная (ГЛОБУС)"},  // 86
    {"Topographical city plan", "Топографический план города"},  // 87
    {"Large scale plan", "Крупномасштабный план местности"},  // 88
    {"Aeronautic", "Аэронавигационная"},  // 89
    {"Seanautic", "Морская навигационная"},  // 90
    {"Aviation", "Авиационная"},  // 91
    {"Scale", "Масштаб"},  // 92
    {"Zoom in", "Увеличить изображение"},  // 93
    {"Zoom out", "Уменьшить изображение"},  // 94
    {"Base scale", "Исходный масштаб"},  // 95
    {"Accept region", "Принять выделенную область"},  // 96
    {"Clear region", "Отменить выделение"},  // 97
    {"BMP File", "Файл BMP"},  // 98
    {"RSW File", "Файл RSW"},  // 99
    {"File parametrs", "Параметры файла"},  // 100
    {"INI File", "Файл INI"},  // 101
    {"File information", "Характеристика файла"},  // 102
    {"Resolution", "Разрешение"},  // 103
    {"Image compress", "Сжатие изображения"},  // 104
    {"Help", "Помощь"},  // 105
    {"Exit", "Выход"},  // 106
}};

// Starts as 2, so the texts are Russian before any call to SetMapLanguage. SetMapLanguage keeps
// the value at 1 or 2.
int language = 2;

}  // namespace

int MapLanguage() { return language; }

void SetMapLanguage(int value)
{
    // Folds any value other than 1 into 2: SetMapLanguage(0) and SetMapLanguage(7) both select
    // Russian.
    language = value == 1 ? 1 : 2;
    // The library words its own messages in the same language.
    mapSetMapAccessLanguage(language);
}

QString MapMessage(int index)
{
    // The catalogue holds 107 entries, so valid indices are 0 to 106. An index of -1 or 107 gives
    // an empty string rather than reading past the array.
    if (index < 0 || index >= int(kMapTexts.size()))
        return {};
    const TMapText& t = kMapTexts[size_t(index)];
    // Language 2 takes the Russian column and 1 the English one. For example, MapMessage(25) gives
    // "Error in library loading" in English and "Невозможно загрузить библиотеку" in Russian.
    return QString::fromUtf8(language == 2 ? t.russian : t.english);
}
