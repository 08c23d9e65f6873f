<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ClientMainWindow</name>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Login settings</source>
        <translation>Настройки аккаунта</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Package manager</source>
        <translation>Пакетный менеджер</translation>
    </message>
</context>
<context>
    <name>PackageListWidget</name>
    <message>
        <source>Check updates</source>
        <translation>Проверить обновления</translation>
    </message>
    <message>
        <source>Download updates</source>
        <translation>Загрузить обновления</translation>
    </message>
    <message>
        <source>Install updates</source>
        <translation>Установить обновления</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>Ошибка сети</translation>
    </message>
    <message>
        <source>Failed to get package list.</source>
        <translation>Не удалось получить список пакетов.</translation>
    </message>
    <message>
        <source>Error while downloading file %1 to %2.</source>
        <translation>Ошибка при загрузке файла %1 в %2.</translation>
    </message>
    <message>
        <source>Process error</source>
        <translation>Ошибка выполнения</translation>
    </message>
    <message>
        <source>Failed to unpack archive:</source>
        <translation>Не удалось распаковать архив:</translation>
    </message>
    <message>
        <source>Failed to install %1.</source>
        <translation>Не удалось установить %1.</translation>
    </message>
</context>
</TS>
