<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AbstractTransfer</name>
    <message>
        <source>Failed upload to %1</source>
        <translation>Ошибка при загрузке на %1</translation>
    </message>
    <message>
        <source>Successful upload to %1</source>
        <translation>Успешно загружено на %1</translation>
    </message>
</context>
<context>
    <name>LocalTransfer</name>
    <message>
        <source>Source file %1 not found</source>
        <translation>Исходный файл %1 не найден</translation>
    </message>
    <message>
        <source>Cannot replace file %1</source>
        <translation>Не удалось заменить файл %1</translation>
    </message>
    <message>
        <source>Cannot copy file %1</source>
        <translation>Не удалось скопировать файл %1</translation>
    </message>
    <message>
        <source>Install script %1 failed: %2</source>
        <translation>Ошибка сценария установки %1: %2</translation>
    </message>
</context>
<context>
    <name>LocalShell</name>
    <message>
        <source>no command was run</source>
        <translation>команда не выполнялась</translation>
    </message>
</context>
</TS>
