<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindowARM</name>
</context>










<context>
    <name>TableTab</name>
    <message>
        <source>Reset sorting</source>
        <translation>Сброс сортировки</translation>
    </message>
</context>










<context>
    <name>MainTab</name>
    <message>
        <source>Disable ChannelServer In PANVIS</source>
        <translation>Отключить ChannelServer во PANVIS</translation>
    </message>
    <message>
        <source>Add client</source>
        <translation>Добавить клиент</translation>
    </message>
    <message>
        <source>New client</source>
        <translation>Новый клиент</translation>
    </message>
    <message>
        <source>Enter Id:</source>
        <translation>Введите id:</translation>
    </message>
</context>










<context>
    <name>GlimraConfig</name>
</context>
</TS>
