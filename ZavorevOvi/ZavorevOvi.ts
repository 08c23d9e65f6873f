<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>LoginWindow</name>
    <message>
        <source>E-mail:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ок</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>NetworkClient</name>
    <message>
        <source>Repository address is not set.</source>
        <translation>Адрес репозитория не задан.</translation>
    </message>
    <message>
        <source>Refusing to send the account over plain HTTP to %1.</source>
        <translation>Учётная запись не отправляется по незащищённому HTTP на %1.</translation>
    </message>
    <message>
        <source>Failed to open file %1.</source>
        <translation>Не удалось открыть файл %1.</translation>
    </message>
    <message>
        <source>Reply too large.</source>
        <translation>Слишком большой ответ.</translation>
    </message>
    <message>
        <source>Redirect to %1 not followed.</source>
        <translation>Перенаправление на %1 не выполнено.</translation>
    </message>
    <message>
        <source>Checksum mismatch for %1.</source>
        <translation>Не совпадает контрольная сумма файла %1.</translation>
    </message>
</context>
</TS>
