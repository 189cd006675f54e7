{
 "format": "lotvel-rsc",
 "version": 1,
 "name": "План 1:500 - 1:5000, прибрежная съёмка",
 "layers": [
  {
   "key": "SURVEY",
   "name": "Съёмка"
  },
  {
   "key": "HYDRO",
   "name": "Гидрография"
  },
  {
   "key": "RELIEF",
   "name": "Рельеф дна"
  },
  {
   "key": "NAV",
   "name": "Навигационное оборудование"
  },
  {
   "key": "PORT",
   "name": "Портовые сооружения"
  },
  {
   "key": "SETTLE",
   "name": "Здания и сооружения"
  },
  {
   "key": "ROADS",
   "name": "Дороги"
  },
  {
   "key": "VEG",
   "name": "Растительность"
  },
  {
   "key": "TEXT",
   "name": "Подписи"
  }
 ],
 "semantics": [
  {
   "code": 4,
   "key": "DEPTH",
   "name": "Глубина",
   "unit": "м"
  },
  {
   "code": 9,
   "key": "NAME",
   "name": "Собственное название"
  },
  {
   "code": 31,
   "key": "HEIGHT",
   "name": "Высота",
   "unit": "м"
  },
  {
   "code": 7,
   "key": "MATERIAL",
   "name": "Материал"
  },
  {
   "code": 50,
   "key": "COLOR",
   "name": "Цвет"
  },
  {
   "code": 60,
   "key": "LIGHT",
   "name": "Характеристика огня"
  },
  {
   "code": 100,
   "key": "FIXNO",
   "name": "Номер оперативки"
  },
  {
   "code": 101,
   "key": "TACK",
   "name": "Галс"
  },
  {
   "code": 102,
   "key": "TIME",
   "name": "Время UTC"
  },
  {
   "code": 103,
   "key": "QUALITY",
   "name": "Качество решения"
  },
  {
   "code": 104,
   "key": "SATELLITES",
   "name": "Число спутников"
  },
  {
   "code": 105,
   "key": "HDOP",
   "name": "Геометрический фактор HDOP"
  },
  {
   "code": 108,
   "key": "DRAFT",
   "name": "Осадка датчика",
   "unit": "м"
  },
  {
   "code": 5,
   "key": "DEPTH_MIN",
   "name": "Наименьшая глубина",
   "unit": "м"
  },
  {
   "code": 6,
   "key": "DEPTH_MAX",
   "name": "Наибольшая глубина",
   "unit": "м"
  },
  {
   "code": 8,
   "key": "VDATUM",
   "name": "Уровень отсчёта глубин"
  },
  {
   "code": 32,
   "key": "CLEARANCE",
   "name": "Вертикальный габарит",
   "unit": "м"
  },
  {
   "code": 51,
   "key": "COLOR_PATTERN",
   "name": "Расцветка"
  },
  {
   "code": 52,
   "key": "SHAPE",
   "name": "Форма"
  },
  {
   "code": 53,
   "key": "CATEGORY",
   "name": "Категория"
  },
  {
   "code": 54,
   "key": "WATER_LEVEL",
   "name": "Положение относительно уровня воды"
  },
  {
   "code": 55,
   "key": "RESTRICTION",
   "name": "Ограничение"
  },
  {
   "code": 61,
   "key": "LIGHT_PERIOD",
   "name": "Период огня",
   "unit": "с"
  },
  {
   "code": 62,
   "key": "LIGHT_GROUP",
   "name": "Группа проблесков"
  },
  {
   "code": 63,
   "key": "LIGHT_RANGE",
   "name": "Дальность видимости огня",
   "unit": "миль"
  },
  {
   "code": 64,
   "key": "SECTOR_FROM",
   "name": "Начальная граница сектора",
   "unit": "°"
  },
  {
   "code": 65,
   "key": "SECTOR_TO",
   "name": "Конечная граница сектора",
   "unit": "°"
  },
  {
   "code": 110,
   "key": "LINE_NO",
   "name": "Номер галса"
  },
  {
   "code": 111,
   "key": "AZIMUTH",
   "name": "Азимут галса",
   "unit": "°"
  },
  {
   "code": 112,
   "key": "LINE_STATE",
   "name": "Состояние галса"
  },
  {
   "code": 113,
   "key": "COVERAGE",
   "name": "Покрытие галса",
   "unit": "%"
  },
  {
   "code": 106,
   "key": "VESSEL",
   "name": "Судно"
  },
  {
   "code": 107,
   "key": "ORIGIN",
   "name": "Исходный объект"
  },
  {
   "code": 109,
   "key": "RECORD",
   "name": "Сырая запись"
  },
  {
   "code": 114,
   "key": "MEASURED_DEPTH",
   "name": "Измеренная глубина",
   "unit": "м"
  },
  {
   "code": 115,
   "key": "TIDE_LEVEL",
   "name": "Уровень воды над нулём глубин",
   "unit": "м"
  },
  {
   "code": 116,
   "key": "DEPTH_DIFF",
   "name": "Расхождение глубин",
   "unit": "м"
  },
  {
   "code": 117,
   "key": "DEPTH_ALLOWED",
   "name": "Допустимое расхождение",
   "unit": "м"
  },
  {
   "code": 118,
   "key": "SURVEY_ORDER",
   "name": "Разряд съёмки (S-44)"
  },
  {
   "code": 119,
   "key": "TIME_SECOND",
   "name": "Время второго прохода"
  },
  {
   "code": 120,
   "key": "DEPTH_FIRST",
   "name": "Глубина первого прохода",
   "unit": "м"
  },
  {
   "code": 121,
   "key": "DEPTH_SECOND",
   "name": "Глубина второго прохода",
   "unit": "м"
  },
  {
   "code": 122,
   "key": "SURFACE",
   "name": "Поверхность глубин"
  }
 ],
 "objects": [
  {
   "code": 12120000,
   "local": "mark",
   "key": "TRACK_POINT",
   "name": "Точка пути",
   "layer": 1,
   "semantics": [
    102,
    103,
    104,
    105,
    4,
    108
   ],
   "style": {
    "symbol": "dot",
    "size": 0.8,
    "color": "#0000FF",
    "byDepth": true
   }
  },
  {
   "code": 11200000,
   "local": "mark",
   "key": "FIX_POINT",
   "name": "Точка оперативки",
   "layer": 1,
   "semantics": [
    100,
    101,
    102,
    103,
    104,
    105,
    4,
    108
   ],
   "style": {
    "symbol": "circle",
    "size": 1.8,
    "color": "#FF0000",
    "width": 0.3,
    "shrink": true,
    "order": 34
   }
  },
  {
   "code": 93150000,
   "local": "text",
   "key": "FIX_LABEL",
   "name": "Подпись оперативки",
   "layer": 9,
   "semantics": [],
   "style": {
    "font": "DejaVu Sans",
    "height": 3.5,
    "color": "#C00000",
    "shrink": true,
    "halo": 0.3
   }
  },
  {
   "code": 13210000,
   "local": "line",
   "key": "FIX_LINE",
   "name": "Линия между оперативками",
   "layer": 1,
   "semantics": [
    101
   ],
   "style": {
    "color": "#FF0000",
    "width": 0.3,
    "order": 32
   }
  },
  {
   "code": 13220000,
   "local": "line",
   "key": "PLAN_LINE",
   "name": "Плановый галс",
   "layer": 1,
   "semantics": [
    101,
    110,
    111,
    112,
    113
   ],
   "style": {
    "color": "#008040",
    "width": 0.2,
    "dash": [
     2.0,
     1.0
    ],
    "label": 101,
    "halo": 0.3,
    "order": 22
   }
  },
  {
   "code": 13230000,
   "local": "mark",
   "key": "CROSSING",
   "name": "Пересечение галсов",
   "layer": 1,
   "semantics": [
    102,
    119,
    120,
    121,
    116,
    117,
    118,
    8
   ],
   "style": {
    "symbol": "circle",
    "size": 1.6,
    "color": "#008000",
    "width": 0.25,
    "order": 36
   }
  },
  {
   "code": 13240000,
   "local": "mark",
   "key": "CROSSING_FAILED",
   "name": "Пересечение галсов вне допуска",
   "layer": 1,
   "semantics": [
    102,
    119,
    120,
    121,
    116,
    117,
    118,
    8
   ],
   "style": {
    "symbol": "cross",
    "size": 2.6,
    "color": "#E00000",
    "width": 0.4,
    "label": 116,
    "halo": 0.3,
    "order": 37
   }
  },
  {
   "code": 31110000,
   "local": "line",
   "key": "SHORELINE",
   "name": "Береговая линия",
   "layer": 2,
   "semantics": [],
   "style": {
    "color": "#0050A0",
    "width": 0.5
   }
  },
  {
   "code": 31120000,
   "local": "square",
   "key": "WATER",
   "name": "Акватория",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#E4F1FD",
    "color": "#0050A0",
    "width": 0.1
   }
  },
  {
   "code": 22100000,
   "local": "mark",
   "key": "DEPTH_POINT",
   "name": "Отметка глубины",
   "layer": 3,
   "semantics": [
    4,
    114,
    115,
    8,
    102,
    108,
    109
   ],
   "style": {
    "symbol": "sounding",
    "size": 2.5,
    "color": "#003080",
    "label": 4,
    "halo": 0.3,
    "order": 33
   }
  },
  {
   "code": 22200000,
   "local": "line",
   "key": "ISOBATH",
   "name": "Изобата",
   "layer": 3,
   "semantics": [
    4,
    8,
    122
   ],
   "style": {
    "color": "#4080C0",
    "width": 0.2,
    "label": 4,
    "height": 2.0,
    "halo": 0.3
   }
  },
  {
   "code": 22300000,
   "local": "square",
   "key": "SHOAL",
   "name": "Отмель",
   "layer": 3,
   "semantics": [
    4
   ],
   "style": {
    "fill": "#E0F0FF",
    "color": "#4080C0",
    "width": 0.1,
    "dash": [
     1.0,
     0.5
    ]
   }
  },
  {
   "code": 51100000,
   "local": "line",
   "key": "PIER",
   "name": "Причал",
   "layer": 5,
   "semantics": [
    9,
    7
   ],
   "style": {
    "color": "#404040",
    "width": 0.6
   }
  },
  {
   "code": 51200000,
   "local": "square",
   "key": "PIER_AREA",
   "name": "Пирс",
   "layer": 5,
   "semantics": [
    9,
    7,
    53
   ],
   "style": {
    "fill": "#B0B0B0",
    "color": "#404040",
    "width": 0.2
   }
  },
  {
   "code": 51300000,
   "local": "line",
   "key": "BREAKWATER",
   "name": "Мол, волнолом",
   "layer": 5,
   "semantics": [
    9,
    53
   ],
   "style": {
    "color": "#303030",
    "width": 0.8
   }
  },
  {
   "code": 53100000,
   "local": "mark",
   "key": "BUOY",
   "name": "Буй",
   "layer": 4,
   "semantics": [
    9,
    50,
    51,
    52,
    53
   ],
   "style": {
    "symbol": "buoy",
    "size": 3.0,
    "color": "#E00000"
   }
  },
  {
   "code": 53200000,
   "local": "mark",
   "key": "BEACON",
   "name": "Знак навигационный",
   "layer": 4,
   "semantics": [
    9,
    50,
    51,
    52,
    53
   ],
   "style": {
    "symbol": "triangle",
    "size": 3.0,
    "color": "#000000"
   }
  },
  {
   "code": 53300000,
   "local": "mark",
   "key": "LIGHTHOUSE",
   "name": "Маяк",
   "layer": 4,
   "semantics": [
    9,
    60,
    31,
    50,
    61,
    62,
    63,
    64,
    65
   ],
   "style": {
    "symbol": "star",
    "size": 4.0,
    "color": "#E0A000"
   }
  },
  {
   "code": 44100000,
   "local": "square",
   "key": "BUILDING",
   "name": "Здание",
   "layer": 6,
   "semantics": [
    9,
    31
   ],
   "style": {
    "fill": "#F0C080",
    "color": "#805020",
    "width": 0.2
   }
  },
  {
   "code": 44200000,
   "local": "mark",
   "key": "BUILDING_SMALL",
   "name": "Здание внемасштабное",
   "layer": 6,
   "semantics": [
    9
   ],
   "style": {
    "symbol": "square",
    "size": 1.5,
    "color": "#805020"
   }
  },
  {
   "code": 61100000,
   "local": "line",
   "key": "ROAD",
   "name": "Дорога",
   "layer": 7,
   "semantics": [
    9
   ],
   "style": {
    "color": "#E08000",
    "width": 0.8
   }
  },
  {
   "code": 61200000,
   "local": "line",
   "key": "FIELD_ROAD",
   "name": "Полевая дорога",
   "layer": 7,
   "semantics": [],
   "style": {
    "color": "#806040",
    "width": 0.3,
    "dash": [
     2.0,
     1.0
    ]
   }
  },
  {
   "code": 71100000,
   "local": "square",
   "key": "FOREST",
   "name": "Лес",
   "layer": 8,
   "semantics": [],
   "style": {
    "fill": "#B0E0A0",
    "color": "#408030",
    "width": 0.1
   }
  },
  {
   "code": 71200000,
   "local": "square",
   "key": "SHRUB",
   "name": "Кустарник",
   "layer": 8,
   "semantics": [],
   "style": {
    "fill": "#D0F0C0",
    "color": "#60A040",
    "width": 0.1
   }
  },
  {
   "code": 71300000,
   "local": "square",
   "key": "MEADOW",
   "name": "Луг",
   "layer": 8,
   "semantics": [],
   "style": {
    "fill": "#E8F8D0"
   }
  },
  {
   "code": 93100000,
   "local": "text",
   "key": "NAME_LABEL",
   "name": "Подпись названия",
   "layer": 9,
   "semantics": [
    9
   ],
   "style": {
    "font": "DejaVu Sans",
    "height": 4.0,
    "color": "#000000",
    "halo": 0.3
   }
  },
  {
   "code": 31130000,
   "local": "square",
   "key": "LAND",
   "name": "Суша",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#EBD9A5"
   }
  },
  {
   "code": 22410000,
   "local": "square",
   "key": "DRYING_AREA",
   "name": "Осыхающая полоса",
   "layer": 3,
   "semantics": [
    5,
    6
   ],
   "style": {
    "fill": "#C8DCB4",
    "color": "#4080C0",
    "width": 0.1
   }
  },
  {
   "code": 22420000,
   "local": "square",
   "key": "SHALLOW_AREA",
   "name": "Область глубин до 10 м",
   "layer": 3,
   "semantics": [
    5,
    6
   ],
   "style": {
    "fill": "#B4D8F8",
    "color": "#4080C0",
    "width": 0.1
   }
  },
  {
   "code": 22430000,
   "local": "square",
   "key": "DEEP_AREA",
   "name": "Область глубин от 10 м",
   "layer": 3,
   "semantics": [
    5,
    6
   ],
   "style": {
    "fill": "#E8F4FF",
    "color": "#4080C0",
    "width": 0.1
   }
  },
  {
   "code": 53400000,
   "local": "mark",
   "key": "WRECK",
   "name": "Затонувшее судно",
   "layer": 3,
   "semantics": [
    9,
    4,
    53,
    54
   ],
   "style": {
    "symbol": "cross",
    "size": 3.0,
    "color": "#000000",
    "width": 0.3
   }
  },
  {
   "code": 53400000,
   "local": "square",
   "key": "WRECK_AREA",
   "name": "Затонувшее судно площадное",
   "layer": 3,
   "semantics": [
    9,
    4,
    53,
    54
   ],
   "style": {
    "color": "#000000",
    "width": 0.2,
    "dash": [
     1.0,
     0.5
    ]
   }
  },
  {
   "code": 53500000,
   "local": "mark",
   "key": "OBSTRUCTION",
   "name": "Препятствие",
   "layer": 3,
   "semantics": [
    9,
    4,
    53,
    54
   ],
   "style": {
    "symbol": "circle",
    "size": 2.0,
    "color": "#000000",
    "width": 0.2
   }
  },
  {
   "code": 53500000,
   "local": "line",
   "key": "OBSTRUCTION_LINE",
   "name": "Препятствие линейное",
   "layer": 3,
   "semantics": [
    9,
    4,
    53,
    54
   ],
   "style": {
    "color": "#000000",
    "width": 0.3,
    "dash": [
     0.8,
     0.4
    ]
   }
  },
  {
   "code": 53500000,
   "local": "square",
   "key": "OBSTRUCTION_AREA",
   "name": "Препятствие площадное",
   "layer": 3,
   "semantics": [
    9,
    4,
    53,
    54
   ],
   "style": {
    "color": "#000000",
    "width": 0.2,
    "dash": [
     0.8,
     0.4
    ]
   }
  },
  {
   "code": 53600000,
   "local": "mark",
   "key": "LIGHT",
   "name": "Огонь",
   "layer": 4,
   "semantics": [
    9,
    60,
    31,
    50,
    61,
    62,
    63,
    64,
    65
   ],
   "style": {
    "symbol": "star",
    "size": 2.5,
    "color": "#D000A0"
   }
  },
  {
   "code": 22440000,
   "local": "square",
   "key": "DREDGED_AREA",
   "name": "Драгированный участок",
   "layer": 3,
   "semantics": [
    5,
    6,
    9
   ],
   "style": {
    "fill": "#D8ECFF",
    "color": "#808080",
    "width": 0.2,
    "dash": [
     0.6,
     0.6
    ]
   }
  },
  {
   "code": 25100000,
   "local": "square",
   "key": "FAIRWAY",
   "name": "Фарватер",
   "layer": 4,
   "semantics": [
    9
   ],
   "style": {
    "color": "#7030A0",
    "width": 0.3,
    "dash": [
     3.0,
     1.0
    ]
   }
  },
  {
   "code": 25200000,
   "local": "square",
   "key": "RESTRICTED_AREA",
   "name": "Район ограничения",
   "layer": 4,
   "semantics": [
    9,
    53,
    55
   ],
   "style": {
    "color": "#C000C0",
    "width": 0.3,
    "dash": [
     1.5,
     0.8
    ]
   }
  },
  {
   "code": 25300000,
   "local": "square",
   "key": "ANCHORAGE",
   "name": "Якорная стоянка",
   "layer": 4,
   "semantics": [
    9,
    53
   ],
   "style": {
    "color": "#A000A0",
    "width": 0.3,
    "dash": [
     1.0,
     1.0
    ]
   }
  },
  {
   "code": 25300000,
   "local": "mark",
   "key": "ANCHORAGE_POINT",
   "name": "Якорное место",
   "layer": 4,
   "semantics": [
    9,
    53
   ],
   "style": {
    "symbol": "cross",
    "size": 2.5,
    "color": "#A000A0",
    "width": 0.3
   }
  },
  {
   "code": 31140000,
   "local": "square",
   "key": "LAKE",
   "name": "Озеро",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#C8E6FF",
    "color": "#0050A0",
    "width": 0.1
   }
  },
  {
   "code": 31150000,
   "local": "line",
   "key": "RIVER",
   "name": "Река",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "color": "#0050A0",
    "width": 0.4
   }
  },
  {
   "code": 31150000,
   "local": "square",
   "key": "RIVER_AREA",
   "name": "Река площадная",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#C8E6FF",
    "color": "#0050A0",
    "width": 0.1
   }
  },
  {
   "code": 31160000,
   "local": "line",
   "key": "CANAL",
   "name": "Канал",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "color": "#0050A0",
    "width": 0.4
   }
  },
  {
   "code": 31160000,
   "local": "square",
   "key": "CANAL_AREA",
   "name": "Канал площадной",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#C8E6FF",
    "color": "#0050A0",
    "width": 0.1
   }
  },
  {
   "code": 31130000,
   "local": "mark",
   "key": "LAND_POINT",
   "name": "Островок внемасштабный",
   "layer": 2,
   "semantics": [
    9
   ],
   "style": {
    "symbol": "dot",
    "size": 1.2,
    "color": "#A08040"
   }
  },
  {
   "code": 44300000,
   "local": "square",
   "key": "BUILT_UP_AREA",
   "name": "Застроенная территория",
   "layer": 6,
   "semantics": [
    9
   ],
   "style": {
    "fill": "#E8D8B8",
    "color": "#A08060",
    "width": 0.1
   }
  },
  {
   "code": 51300000,
   "local": "mark",
   "key": "SHORE_CONSTRUCTION_POINT",
   "name": "Береговое сооружение внемасштабное",
   "layer": 5,
   "semantics": [
    9,
    53
   ],
   "style": {
    "symbol": "square",
    "size": 1.2,
    "color": "#303030"
   }
  },
  {
   "code": 51400000,
   "local": "line",
   "key": "BRIDGE",
   "name": "Мост",
   "layer": 5,
   "semantics": [
    9,
    53,
    32
   ],
   "style": {
    "color": "#404040",
    "width": 0.8
   }
  },
  {
   "code": 51400000,
   "local": "square",
   "key": "BRIDGE_AREA",
   "name": "Мост площадной",
   "layer": 5,
   "semantics": [
    9,
    53,
    32
   ],
   "style": {
    "fill": "#B0B0B0",
    "color": "#404040",
    "width": 0.3
   }
  },
  {
   "code": 51400000,
   "local": "mark",
   "key": "BRIDGE_POINT",
   "name": "Мост внемасштабный",
   "layer": 5,
   "semantics": [
    9,
    53,
    32
   ],
   "style": {
    "symbol": "square",
    "size": 1.5,
    "color": "#404040"
   }
  },
  {
   "code": 53110000,
   "local": "mark",
   "key": "TOPMARK",
   "name": "Топовая фигура",
   "layer": 4,
   "semantics": [
    50,
    51,
    52
   ],
   "style": {
    "symbol": "triangle",
    "size": 1.6,
    "color": "#000000"
   }
  },
  {
   "code": 53210000,
   "local": "mark",
   "key": "DAYMARK",
   "name": "Дневной знак",
   "layer": 4,
   "semantics": [
    9,
    50,
    51,
    52
   ],
   "style": {
    "symbol": "square",
    "size": 1.8,
    "color": "#000000"
   }
  },
  {
   "code": 53710000,
   "local": "mark",
   "key": "PILE",
   "name": "Свая",
   "layer": 5,
   "semantics": [
    9,
    53
   ],
   "style": {
    "symbol": "dot",
    "size": 1.0,
    "color": "#000000"
   }
  },
  {
   "code": 53720000,
   "local": "mark",
   "key": "MOORING",
   "name": "Швартовное устройство",
   "layer": 5,
   "semantics": [
    9,
    53,
    50
   ],
   "style": {
    "symbol": "square",
    "size": 1.4,
    "color": "#000000"
   }
  },
  {
   "code": 53720000,
   "local": "line",
   "key": "MOORING_LINE",
   "name": "Швартовное устройство линейное",
   "layer": 5,
   "semantics": [
    9,
    53
   ],
   "style": {
    "color": "#000000",
    "width": 0.4
   }
  },
  {
   "code": 53720000,
   "local": "square",
   "key": "MOORING_AREA",
   "name": "Швартовное устройство площадное",
   "layer": 5,
   "semantics": [
    9,
    53
   ],
   "style": {
    "fill": "#B0B0B0",
    "color": "#000000",
    "width": 0.2
   }
  },
  {
   "code": 53800000,
   "local": "mark",
   "key": "LANDMARK",
   "name": "Ориентир",
   "layer": 6,
   "semantics": [
    9,
    53,
    50,
    31
   ],
   "style": {
    "symbol": "circle",
    "size": 2.5,
    "color": "#000000",
    "width": 0.3
   }
  },
  {
   "code": 53800000,
   "local": "line",
   "key": "LANDMARK_LINE",
   "name": "Ориентир линейный",
   "layer": 6,
   "semantics": [
    9,
    53,
    50,
    31
   ],
   "style": {
    "color": "#000000",
    "width": 0.5
   }
  },
  {
   "code": 53800000,
   "local": "square",
   "key": "LANDMARK_AREA",
   "name": "Ориентир площадной",
   "layer": 6,
   "semantics": [
    9,
    53,
    50,
    31
   ],
   "style": {
    "fill": "#D0C0A0",
    "color": "#000000",
    "width": 0.3
   }
  },
  {
   "code": 54100000,
   "local": "line",
   "key": "CABLE",
   "name": "Кабель подводный",
   "layer": 3,
   "semantics": [
    9,
    53
   ],
   "style": {
    "color": "#A000A0",
    "width": 0.3,
    "dash": [
     1.2,
     0.6
    ]
   }
  },
  {
   "code": 54200000,
   "local": "line",
   "key": "OVERHEAD_CABLE",
   "name": "Кабель воздушный",
   "layer": 6,
   "semantics": [
    9,
    53,
    32
   ],
   "style": {
    "color": "#505050",
    "width": 0.3,
    "dash": [
     2.5,
     0.6
    ]
   }
  },
  {
   "code": 54300000,
   "local": "line",
   "key": "PIPELINE",
   "name": "Трубопровод",
   "layer": 3,
   "semantics": [
    9,
    53
   ],
   "style": {
    "color": "#A000A0",
    "width": 0.4,
    "dash": [
     3.0,
     0.6,
     0.6,
     0.6
    ]
   }
  },
  {
   "code": 61300000,
   "local": "line",
   "key": "RAILWAY",
   "name": "Железная дорога",
   "layer": 7,
   "semantics": [
    9
   ],
   "style": {
    "color": "#202020",
    "width": 0.6,
    "dash": [
     2.0,
     1.0
    ]
   }
  },
  {
   "code": 61400000,
   "local": "line",
   "key": "RECOMMENDED_TRACK",
   "name": "Рекомендованный путь",
   "layer": 4,
   "semantics": [
    9
   ],
   "style": {
    "color": "#000000",
    "width": 0.3,
    "dash": [
     2.5,
     1.0
    ]
   }
  }
 ],
 "depthScale": {
  "semantic": 4,
  "bands": [
   {
    "to": 1,
    "color": "#B2182B"
   },
   {
    "to": 2,
    "color": "#E0442E"
   },
   {
    "to": 3,
    "color": "#F07D1A"
   },
   {
    "to": 5,
    "color": "#D4A10F"
   },
   {
    "to": 7,
    "color": "#8DB51E"
   },
   {
    "to": 10,
    "color": "#2E9E44"
   },
   {
    "to": 15,
    "color": "#0F9A9A"
   },
   {
    "to": 20,
    "color": "#2479BD"
   },
   {
    "to": 30,
    "color": "#2B3FA0"
   },
   {
    "color": "#3B1F73"
   }
  ]
 }
}
