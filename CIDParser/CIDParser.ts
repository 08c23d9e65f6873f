<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CIDFileModel</name>
    <message>
        <source>Tag</source>
        <translation>Тег</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Tag value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Tag status</source>
        <translation>Статус</translation>
    </message>
    <message>
        <source>Tag timestamp</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>DOI</source>
        <translation>DOI</translation>
    </message>
    <message>
        <source>Tag type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Value indexes</source>
        <translation>Индекс значения</translation>
    </message>
    <message>
        <source>Stat indexes</source>
        <translation>Индекс статуса</translation>
    </message>
    <message>
        <source>Time indexes</source>
        <translation>Индексы времени</translation>
    </message>
</context>
<context>
    <name>CIDDataDlg</name>
    <message>
        <source>Tag tree</source>
        <translation>Дерево тегов</translation>
    </message>
    <message>
        <source>Reports</source>
        <translation>Отчеты</translation>
    </message>
    <message>
        <source>Report name</source>
        <translation>Название отчета</translation>
    </message>
    <message>
        <source>Create template</source>
        <translation>Создать шаблон</translation>
    </message>
    <message>
        <source>Update template</source>
        <translation>Обновить шаблон</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Выделить все</translation>
    </message>
    <message>
        <source>Deselect all</source>
        <translation>Снять выделение</translation>
    </message>
</context>
</TS>
