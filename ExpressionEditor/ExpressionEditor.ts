<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>UniversalSelectDialog</name>
    <message>
        <source>Velmar LLVM configurator</source>
        <translation>Конфигуратор Velmar LLVM</translation>
    </message>
    <message>
        <source>Script language:</source>
        <translation>Язык скрипта:</translation>
    </message>
    <message>
        <source>Apply template to interface settings?</source>
        <translation>Применить шаблон к настройкам интерфейса?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>ScriptEditor</name>
    <message>
        <source>Edit</source>
        <translation>Редактировать</translation>
    </message>
    <message>
        <source>Libraries:</source>
        <translation>Библиотеки:</translation>
    </message>
    <message>
        <source>Libraries select</source>
        <translation>Выбор библиотек</translation>
    </message>
    <message>
        <source>Interrogation, ms:</source>
        <translation>Опрос, мс:</translation>
    </message>
</context>
<context>
    <name>SearchWidgetPascal</name>
    <message>
        <source>Find:</source>
        <translation>Найти:</translation>
    </message>
    <message>
        <source>Replace:</source>
        <translation>Заменить:</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Replace &amp;&amp; Find</source>
        <translation>Заменить и найти</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Заменить все</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>QelCFG</source>
        <translation>QelCFG</translation>
    </message>
    <message>
        <source>Replace time is too big.
Coninue?</source>
        <translation>Замена идёт слишком долго.
Продолжить?</translation>
    </message>
</context>
<context>
    <name>ScriptTabs</name>
    <message>
        <source>Expression</source>
        <translation>Выражение</translation>
    </message>
</context>
</TS>
