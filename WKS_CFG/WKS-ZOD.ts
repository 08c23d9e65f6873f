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
    <message>
        <source>Monitoring - switch</source>
        <translation>Мониторинг - выключатели</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Авария</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Damage</source>
        <translation>Выработанный ресурс</translation>
    </message>
    <message>
        <source>Health</source>
        <translation>Ресурс выключателя</translation>
    </message>
    <message>
        <source>Monitoring - trans</source>
        <translation>Мониторинг - трансформаторы</translation>
    </message>
    <message>
        <source>Alarm Power</source>
        <translation>Авария по мощности</translation>
    </message>
    <message>
        <source>Warning Power</source>
        <translation>Предупреждение по мощности</translation>
    </message>
    <message>
        <source>Alarm Voltage</source>
        <translation>Авария по напряжению</translation>
    </message>
    <message>
        <source>Warning Voltage</source>
        <translation>Предупреждение по напряжению</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>Напряжение</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Мощность</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>Температура</translation>
    </message>
    <message>
        <source>Monitoring - wire</source>
        <translation>Мониторинг - Кабельные линии и ВЛ</translation>
    </message>
    <message>
        <source>template:</source>
        <translation>Шаблон:</translation>
    </message>
    <message>
        <source>Current TI</source>
        <translation>Текущие ТИ</translation>
    </message>
    <message>
        <source>Current TS</source>
        <translation>Текущие ТС</translation>
    </message>
    <message>
        <source>Current Messages</source>
        <translation>Текущие сообщения</translation>
    </message>
    <message>
        <source>Recent Message log</source>
        <translation>Журнал последних сообщений</translation>
    </message>
    <message>
        <source>Archive message</source>
        <translation>Архив сообщений</translation>
    </message>
    <message>
        <source>Archive TI</source>
        <translation>Архив ТИ</translation>
    </message>
    <message>
        <source>Archive TS</source>
        <translation>Архив ТС</translation>
    </message>
    <message>
        <source>TI graphics</source>
        <translation>График ТИ</translation>
    </message>
    <message>
        <source>TI slices</source>
        <translation>Таблица ТИ</translation>
    </message>
    <message>
        <source>TI reports</source>
        <translation>Отчеты по ТИ</translation>
    </message>
    <message>
        <source>TI integral reports</source>
        <translation>Техучет ЭЭ по ТИ</translation>
    </message>
    <message>
        <source>View OSC from DB</source>
        <translation>Формирование осциллограм из БД</translation>
    </message>
    <message>
        <source>View OSC REF archive</source>
        <translation>Просмотр осциллограм REF542+</translation>
    </message>
    <message>
        <source>Monitoring</source>
        <translation>Мониторинг</translation>
    </message>
    <message>
        <source>Journal</source>
        <translation>Журнал</translation>
    </message>
</context>
</TS>
