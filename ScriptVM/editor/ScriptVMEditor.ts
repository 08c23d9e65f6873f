<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>VmEditor::ExpressionDialog</name>
    <message>
        <source>Expression editor</source>
        <translation>Редактор выражения</translation>
    </message>
    <message>
        <source>Script editor</source>
        <translation>Редактор скрипта</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Запуск</translation>
    </message>
    <message>
        <source>Run (F9)</source>
        <translation>Запуск (F9)</translation>
    </message>
    <message>
        <source>Do step</source>
        <translation>Шаг</translation>
    </message>
    <message>
        <source>Do step (F5)</source>
        <translation>Шаг (F5)</translation>
    </message>
    <message>
        <source>Skip over calls</source>
        <translation>Без захода в вызовы</translation>
    </message>
    <message>
        <source>Remote debug</source>
        <translation>Удалённая отладка</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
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
        <source>Invalid debugger address: %1</source>
        <translation>Неверный адрес отладчика: %1</translation>
    </message>
    <message>
        <source>All correct.</source>
        <translation>Ошибок нет.</translation>
    </message>
</context>
<context>
    <name>VmEditor::ScriptTabs</name>
    <message>
        <source>Expression</source>
        <translation>Выражение</translation>
    </message>
</context>
<context>
    <name>VmEditor::ExpressionEditorWidget</name>
    <message>
        <source>Open the expression editor</source>
        <translation>Открыть редактор выражения</translation>
    </message>
</context>
<context>
    <name>VmEditor::SearchWidgetPascal</name>
    <message>
        <source>Find:</source>
        <translation>Найти:</translation>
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
        <source>Replace:</source>
        <translation>Заменить на:</translation>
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
</context>
<context>
    <name>VmEditor::ScriptRedactor</name>
    <message>
        <source>Toggle breakpoint</source>
        <translation>Точка останова</translation>
    </message>
    <message>
        <source>Clear all breakpoints</source>
        <translation>Убрать все точки останова</translation>
    </message>
    <message>
        <source>Auto indent</source>
        <translation>Выровнять отступы</translation>
    </message>
</context>
<context>
    <name>VmEditor::HintWidget</name>
    <message>
        <source>Prev</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
</context>
</TS>
