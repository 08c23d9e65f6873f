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
    <message>
        <source>Failed download from %1</source>
        <translation>Ошибка при скачивании с %1</translation>
    </message>
    <message>
        <source>Successful download from %1</source>
        <translation>Успешно скачано с %1</translation>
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
<context>
    <name>FallbackShell</name>
    <message>
        <source>no command was run</source>
        <translation>команда не выполнялась</translation>
    </message>
</context>
<context>
    <name>FtpProgressDialog</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Dest:</source>
        <translation>Куда:</translation>
    </message>
    <message>
        <source>Filename:</source>
        <translation>Файл:</translation>
    </message>
    <message>
        <source>Show extra info</source>
        <translation>Дополнительная информация</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Источник:</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
</context>
<context>
    <name>TelnetWrapper</name>
    <message>
        <source>Command finished successfully:%1</source>
        <translation>Команда завершилась успешно: %1</translation>
    </message>
</context>
<context>
    <name>TelnetShell</name>
    <message>
        <source>No shell prompt after login</source>
        <translation>Нет приглашения командной строки после входа</translation>
    </message>
    <message>
        <source>No shell prompt after the command</source>
        <translation>Нет приглашения командной строки после команды</translation>
    </message>
</context>
<context>
    <name>RemoteControlDialog</name>
    <message>
        <source>Set Device network options</source>
        <translation>Устновить параметры сети</translation>
    </message>
    <message>
        <source>Show logs</source>
        <translation>Показать журнал</translation>
    </message>
    <message>
        <source>Gateway LAN1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway LAN2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ip LAN1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ip LAN2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ip:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelnetDialog</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
</context>
<context>
    <name>QFtp</name>
    <message>
        <source>Changing directory failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to host %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to host failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection refused for data connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection refused to host %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection timed out to host %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating directory failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading file failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host %1 not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listing directory failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing directory failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing file failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading file failed:
%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
