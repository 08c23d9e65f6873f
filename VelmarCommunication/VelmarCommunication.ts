<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DebugLogWidget</name>
    <message>
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message>
        <source>Log level change:</source>
        <translation>Изменить уровень журналов:</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Выставить</translation>
    </message>
    <message>
        <source>Show init logs</source>
        <translation>Показать журнал инициализации</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Root context</source>
        <translation>Корневой контекст</translation>
    </message>
    <message>
        <source>Save to File</source>
        <translation>Сохранить в файл</translation>
    </message>
    <message>
        <source>Log file text (*.txt)</source>
        <translation>Файл журналов (*.txt)</translation>
    </message>
</context>
<context>
    <name>ModbusEmulatorWidget</name>
    <message>
        <source>Emulate RTU</source>
        <translation>Эмулировать RTU</translation>
    </message>
    <message>
        <source>Show time</source>
        <translation>Показывать время</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Устройство:</translation>
    </message>
    <message>
        <source>Tag:</source>
        <translation>Тег:</translation>
    </message>
    <message>
        <source>Count:</source>
        <translation>Количество:</translation>
    </message>
    <message>
        <source>Interpret:</source>
        <translation>Интерпретация:</translation>
    </message>
    <message>
        <source>ByteOrderStream:</source>
        <translation>Порядок байт:</translation>
    </message>
    <message>
        <source>WR t/o:</source>
        <translation>WR t/o:</translation>
    </message>
    <message>
        <source>RD t/o:</source>
        <translation>RD t/o:</translation>
    </message>
    <message>
        <source>Modbus command:</source>
        <translation>Команда:</translation>
    </message>
    <message>
        <source>Make Command</source>
        <translation>Построить команду</translation>
    </message>
    <message>
        <source>Send Command</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Auto send</source>
        <translation>Авто отправка</translation>
    </message>
    <message>
        <source>Repeat, times:</source>
        <translation>Повтор, раз:</translation>
    </message>
    <message>
        <source> every ms:</source>
        <translation>каждые мс:</translation>
    </message>
    <message>
        <source>Parse Reply</source>
        <translation>Разобрать ответ</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Значения</translation>
    </message>
    <message>
        <source>Save to File</source>
        <translation>Сохранить в файл</translation>
    </message>
    <message>
        <source>Log file text (*.txt)</source>
        <translation>Файл журналов (*.txt)</translation>
    </message>
</context>
<context>
    <name>FilesModel</name>
    <message>
        <source>Iface ID</source>
        <translation>ID интерфейса</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP адрес</translation>
    </message>
    <message>
        <source>mask</source>
        <translation>Маска подсети</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Шлюз</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>static</source>
        <translation>статичный</translation>
    </message>
    <message>
        <source>dhcp</source>
        <translation>DHCP</translation>
    </message>
</context>
</TS>
