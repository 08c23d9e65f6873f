<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>OPCBrowser</name>
    <message>
        <source>OPCBrowser</source>
        <translation>OPCОбозреватель</translation>
    </message>
    <message>
        <source>OPC Server IP:</source>
        <translation>OPC Сервер IP:</translation>
    </message>
    <message>
        <source>OPC Server name:</source>
        <translation>OPC Имя сервера:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Имя тега</source>
        <translation>Имя тега</translation>
    </message>
    <message>
        <source>Тип тега</source>
        <translation>Тип тега</translation>
    </message>
    <message>
        <source>Device ident:</source>
        <translation>Идентификатор устройства:</translation>
    </message>
    <message>
        <source>Append</source>
        <translation>Добавить</translation>
    </message>
</context>
</TS>
