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
    105
   ],
   "style": {
    "symbol": "dot",
    "size": 0.8,
    "color": "#0000FF"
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
    105
   ],
   "style": {
    "symbol": "circle",
    "size": 2.5,
    "color": "#FF0000",
    "width": 0.3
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
    "height": 3.0,
    "color": "#C00000"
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
    "width": 0.3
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
    "fill": "#C8E6FF",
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
    4
   ],
   "style": {
    "symbol": "depth",
    "size": 2.0,
    "color": "#003080",
    "label": 4
   }
  },
  {
   "code": 22200000,
   "local": "line",
   "key": "ISOBATH",
   "name": "Изобата",
   "layer": 3,
   "semantics": [
    4
   ],
   "style": {
    "color": "#4080C0",
    "width": 0.2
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
    7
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
    9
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
    50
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
    9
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
    31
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
    "color": "#000000"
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
    "fill": "#F2E8C8"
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
    4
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
    4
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
    4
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
    4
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
    4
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
    50
   ],
   "style": {
    "symbol": "star",
    "size": 2.5,
    "color": "#D000A0"
   }
  }
 ]
}
