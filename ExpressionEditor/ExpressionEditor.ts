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
<context>
    <name>ExpressionDialog</name>
    <message>
        <source>Expression redactor</source>
        <translation>Редактор выражений</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Отменить</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Check syntax</source>
        <translation>Проверить синтаксис</translation>
    </message>
    <message>
        <source>Show word list</source>
        <translation>Показать список слов</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Выполнить</translation>
    </message>
    <message>
        <source>Do step</source>
        <translation>Сделать шаг</translation>
    </message>
    <message>
        <source>Skip over calls</source>
        <translation>Пропускать вызовы</translation>
    </message>
    <message>
        <source>Remote debug</source>
        <translation>Удалённая отладка</translation>
    </message>
    <message>
        <source>Build asm</source>
        <translation>Собирать asm</translation>
    </message>
    <message>
        <source>Generate .asm listing alongside DOF (slower compile)</source>
        <translation>Создавать листинг .asm рядом с DOF (компиляция медленнее)</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>Program output</source>
        <translation>Вывод программы</translation>
    </message>
    <message>
        <source>Variables</source>
        <translation>Переменные</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>Стек</translation>
    </message>
    <message>
        <source>Function help</source>
        <translation>Справка по функции</translation>
    </message>
    <message>
        <source>operators</source>
        <translation>операторы</translation>
    </message>
    <message>
        <source>functions</source>
        <translation>функции</translation>
    </message>
    <message>
        <source>classes</source>
        <translation>классы</translation>
    </message>
    <message>
        <source>variables</source>
        <translation>переменные</translation>
    </message>
    <message>
        <source>samples</source>
        <translation>примеры</translation>
    </message>
    <message>
        <source>Saving changes</source>
        <translation>Сохранение изменений</translation>
    </message>
    <message>
        <source>Save script changes?</source>
        <translation>Сохранить изменения скрипта?</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>All correct.</source>
        <translation>Всё верно.</translation>
    </message>
</context>
</TS>
