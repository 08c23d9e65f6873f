<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindowARM</name>
    <message>
        <source>New config</source>
        <translation>Новая конфигурация</translation>
    </message>
    <message>
        <source>Open config...</source>
        <translation>Открыть конфигурацию...</translation>
    </message>
    <message>
        <source>Save config</source>
        <translation>Сохранить конфигурацию</translation>
    </message>
    <message>
        <source>Save config as...</source>
        <translation>Сохранить как...</translation>
    </message>
    <message>
        <source>Import existing config</source>
        <translation>Импорт конфигурации старой скады</translation>
    </message>
    <message>
        <source>Update PLC config</source>
        <translation>Обновление конфигурации QEL-ZOD</translation>
    </message>
    <message>
        <source>Save Glimra</source>
        <translation>Сохранить конфиг Glimra</translation>
    </message>
    <message>
        <source>Export ChannelServer config</source>
        <translation>Экспорт конфигурации ChannelServer</translation>
    </message>
    <message>
        <source>Register file assoc</source>
        <translation>Зарегистрировать расширения</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Главная</translation>
    </message>
    <message>
        <source>Message log</source>
        <translation>Лог сообщений</translation>
    </message>
    <message>
        <source>Scada folder:</source>
        <translation>Директория СКАДА:</translation>
    </message>
    <message>
        <source>Main configuration:</source>
        <translation>Главная конфигурация QEL:</translation>
    </message>
    <message>
        <source>Additional configurations:</source>
        <translation>Дополнительные конфигурации:</translation>
    </message>
    <message>
        <source>Maximum messages Glimra:</source>
        <translation>Масимум сообщений Glimra:</translation>
    </message>
    <message>
        <source>Maximum messages Panvis:</source>
        <translation>Максимум сообщений Panvis:</translation>
    </message>
    <message>
        <source>Config QEL (*.qelcfg-yaml);;All (*.yaml)</source>
        <translation>Конфиг QEL (*.qelcfg-yaml);;Все (*.yaml)</translation>
    </message>
    <message>
        <source>ASUE setting</source>
        <translation>Настройки техучёта ЭЭ</translation>
    </message>
    <message>
        <source>TI</source>
        <translation>ТИ</translation>
    </message>
    <message>
        <source>TS</source>
        <translation>ТС</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>Messages dictionary</source>
        <translation>Словари сообщений</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>PLCs</source>
        <translation>PLC</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>Секции</translation>
    </message>
    <message>
        <source>User list</source>
        <translation>Список пользователей</translation>
    </message>
    <message>
        <source>Schemes list</source>
        <translation>Список схем</translation>
    </message>
    <message>
        <source>OPC client</source>
        <translation>OPC клиент</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Config ARM (*.wkscfg-yaml);;All (*.yaml)</source>
        <translation>Конфиг АРМ (*.wkscfg-yaml);;Все (*.yaml)</translation>
    </message>
    <message>
        <source>Save changes to configuration?</source>
        <translation>Сохранить изменения в конфигурацию?</translation>
    </message>
    <message>
        <source>Scada ARM configurator</source>
        <translation>Конфигуратор АРМ</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Сохранить файл</translation>
    </message>
    <message>
        <source>Config ARM (*.wkscfg-yaml)</source>
        <translation>Конфигурация АРМ (*.wkscfg-yaml)</translation>
    </message>
    <message>
        <source>Config saved to:%1</source>
        <translation>Сохранено в: %1</translation>
    </message>
    <message>
        <source>Config loaded from:%1</source>
        <translation>Конфигурация загружена из: %1</translation>
    </message>
    <message>
        <source>The file %1 already exists. Overwrite it?</source>
        <translation>Файл %1 уже существует. Перезаписать его?</translation>
    </message>
    <message>
        <source>Cannot save the config to %1: %2</source>
        <translation>Не удалось сохранить конфигурацию в %1: %2</translation>
    </message>
    <message>
        <source>Config not loaded from %1: %2</source>
        <translation>Конфигурация не загружена из %1: %2</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ОШИБКА</translation>
    </message>
    <message>
        <source>Please select existing SCADA directory</source>
        <translation>Пожалуйста выберите существующую директорию</translation>
    </message>
    <message>
        <source>Glimra cfg saved to:%1</source>
        <translation>Glimra сохранён в: %1</translation>
    </message>
    <message>
        <source>Scada folder not exist.</source>
        <translation>Директорая SCADA не существует.</translation>
    </message>
    <message>
        <source>sections is empty.</source>
        <translation>Список секций пуст.</translation>
    </message>
    <message>
        <source>ChannelServer cfg saved to:%1</source>
        <translation>Конфигурация ChannelServer сохранена в: %1</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>не удалось записать %1</translation>
    </message>
    <message>
        <source>Client %1 (%2): only clients 1 to 31 have a mask bit, its masks are 0</source>
        <translation>Клиент %1 (%2): бит маски есть только у клиентов 1-31, его маски равны 0</translation>
    </message>
    <message>
        <source>Client %1: the server name &quot;%2&quot; cannot name a file in the scada folder, its ini file is not written</source>
        <translation>Клиент %1: имя сервера &quot;%2&quot; не может быть именем файла в директории СКАДА, его ini-файл не записан</translation>
    </message>
    <message>
        <source>Configuration load failed:%1</source>
        <translation>Загрузка конфигурации не удалась: %1</translation>
    </message>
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
<context>
    <name>SchemeListTab</name>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ini name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add child</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load from SxemMenu.txt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to SxemMenu.txt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not readable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only the first top-level entry is saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: %2 sub-entries announced, the file ends before them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: entries nested deeper than %2 levels are not read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;;&quot;, &quot;=&quot; and line breaks cannot be kept in titles and ini names; written as spaces</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UsersTab</name>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>isAnonimus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>isViewer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>isControl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>isConfig</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>isAdmin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load from ini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to ini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not readable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has lines that are not ini lines; they are skipped and not saved again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User%1: the %2 is longer than 255 bytes and is cut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>user name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
