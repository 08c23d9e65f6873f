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
</context>










<context>
    <name>GlimraConfig</name>
</context>
</TS>
