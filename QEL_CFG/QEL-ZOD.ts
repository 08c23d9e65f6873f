<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainWindowQEL</name>
    <message>
        <source>PLC panel</source>
        <translation>Панель PLC</translation>
    </message>
    <message>
        <source>New project</source>
        <translation>Новый проект</translation>
    </message>
    <message>
        <source>Open project</source>
        <translation>Открыть проект</translation>
    </message>
    <message>
        <source>Save project</source>
        <translation>Сохранить проект</translation>
    </message>
    <message>
        <source>Project property</source>
        <translation>Свойства проекта</translation>
    </message>
    <message>
        <source>Save only config</source>
        <translation>Сохранить только конфигурацию</translation>
    </message>
    <message>
        <source>Save config as...</source>
        <translation>Сохранить конфигурацию как...</translation>
    </message>
    <message>
        <source>Save SCADA configuration with different name.</source>
        <translation>Сохранить под другим именем.</translation>
    </message>
    <message>
        <source>Save only templates</source>
        <translation>Сохранить только шаблоны</translation>
    </message>
    <message>
        <source>Export config...</source>
        <translation>Экспорт конфигурации...</translation>
    </message>
    <message>
        <source>Import config...</source>
        <translation>Импорт конфигурации...</translation>
    </message>
    <message>
        <source>Create snapshot</source>
        <translation>Создать снимок конфигурации</translation>
    </message>
    <message>
        <source>Load snapshot...</source>
        <translation>Загрузить снимок конфигурации...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Parameters...</source>
        <translation>Параметры...</translation>
    </message>
    <message>
        <source>Import CID file (61850)</source>
        <translation>Импорт CID файла (IEC-61850)</translation>
    </message>
    <message>
        <source>Export CID file (61850)</source>
        <translation>Экспорт CID файла (61850)</translation>
    </message>
    <message>
        <source>Open CID File</source>
        <translation>Открыть CID файл</translation>
    </message>
    <message>
        <source>CID file (*.CID *.IID)</source>
        <translation>CID файл (*.CID *.IID)</translation>
    </message>
    <message>
        <source>Save CID File</source>
        <translation>Сохранить CID файл</translation>
    </message>
    <message>
        <source>PLC item not found.</source>
        <translation>PLC не найден.</translation>
    </message>
    <message>
        <source>IEC61850_s item not found.</source>
        <translation>IEC61850 slave не найден.</translation>
    </message>
    <message>
        <source>Upload all configurations</source>
        <translation>Обновить все активные PLC по FTP</translation>
    </message>
    <message>
        <source>Install software updates</source>
        <translation>Установить обновления ПО</translation>
    </message>
    <message>
        <source>Templates *.ini</source>
        <translation>Шаблоны *.ini</translation>
    </message>
    <message>
        <source>Configuration folder (ini)</source>
        <translation>Директория с ini-файлами</translation>
    </message>
    <message>
        <source>Alarm messages</source>
        <translation>Аварийные сообщения</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Показывать подсказки</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Show log</source>
        <translation>Показать журнал</translation>
    </message>
    <message>
        <source>Show validation errors</source>
        <translation>Показать панель ошибок</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Last projects</source>
        <translation>Последние проекты</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Инструменты</translation>
    </message>
    <message>
        <source>Import from old format</source>
        <translation>Импорт из старого формата</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Vozov odevizadezez</source>
        <translation>QEL-ZOD</translation>
    </message>
    <message>
        <source>Save changes to configuration?</source>
        <translation>Сохранить изменения в конфигурацию?</translation>
    </message>
    <message>
        <source>Save changes to templates?</source>
        <translation>Сохранить изменения в шаблоны?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Failed to read configuration.zip file.</source>
        <translation>Не удалось прочитать configuration.zip.</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Сохранить файл</translation>
    </message>
    <message>
        <source>Config QEL (*.qelcfg-yaml);;All (*.yaml)</source>
        <translation>Конфиг QEL (*.qelcfg-yaml);;Все (*.yaml)</translation>
    </message>
    <message>
        <source>Configuration is not valid, save anyway?</source>
        <translation>Конфигурация имеет ошибки, все равно сохранить?</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Конфигурация</translation>
    </message>
    <message>
        <source>Templates</source>
        <translation>Шаблоны</translation>
    </message>
    <message>
        <source>Scripts</source>
        <translation>Скрипты</translation>
    </message>
    <message>
        <source>Message log</source>
        <translation>Журнал сообщений</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Reset sorting</source>
        <translation>Сбросить сортировку</translation>
    </message>
    <message>
        <source>Master</source>
        <translation>Master</translation>
    </message>
    <message>
        <source>Slave</source>
        <translation>Slave</translation>
    </message>
    <message>
        <source>Soft</source>
        <translation>Программная логика</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>Скрипт</translation>
    </message>
    <message>
        <source>Script editor</source>
        <translation>Редактор скриптов</translation>
    </message>
    <message>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Use debug redirect (restart needed)</source>
        <translation>Использовать отладочный вывод (необходим перезапуск)</translation>
    </message>
    <message>
        <source>Hex addresses</source>
        <translation>Отображать адреса в HEX-формате</translation>
    </message>
    <message>
        <source>File transfer only local</source>
        <translation>Загрузка файлов только локальная</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ок</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Need restart to apply changes.</source>
        <translation>Необходимо перезапустить программу для вступления настроек в силу.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Preparing export</source>
        <translation>Подготовка экспорта</translation>
    </message>
    <message>
        <source>Export File</source>
        <translation>Экспорт файла</translation>
    </message>
    <message>
        <source>Import File</source>
        <translation>Импорт файла</translation>
    </message>
    <message>
        <source>Config archive (*.zip)</source>
        <translation>Архив конфигурации (*.zip)</translation>
    </message>
    <message>
        <source>Directory is not empty! Overwrite?</source>
        <translation>Папка не пустая! Затереть?</translation>
    </message>
    <message>
        <source>No snapshots found for this configuration.</source>
        <translation>Не найдено снимков для данной конфигурации.</translation>
    </message>
    <message>
        <source>Snapshots list</source>
        <translation>Список снимков</translation>
    </message>
    <message>
        <source>Stored snapshots for configuration:</source>
        <translation>Сохраненные снимки для конфигурации:</translation>
    </message>
    <message>
        <source>Loading config from '%1' failed.</source>
        <translation>Не удалось загрузить конфигурацию из '%1'.</translation>
    </message>
    <message>
        <source>Configuration export to archive '%1' failed.</source>
        <translation>Не удалось экспортировать конфигурацию в архив '%1'.</translation>
    </message>
    <message>
        <source>Configuration archive '%1' could not be imported.</source>
        <translation>Не удалось импортировать архив конфигурации '%1'.</translation>
    </message>
    <message>
        <source>Directory '%1' can not be cleared.</source>
        <translation>Папку '%1' нельзя очистить.</translation>
    </message>
    <message>
        <source>The configuration has no description: no snapshot is created.</source>
        <translation>У конфигурации нет описания: снимок не создан.</translation>
    </message>
    <message>
        <source>Snapshot folder '%1' can not be created.</source>
        <translation>Не удалось создать папку снимков '%1'.</translation>
    </message>
    <message>
        <source>Snapshot '%1' is loaded into '%2'; saving writes there.</source>
        <translation>Снимок '%1' загружен в '%2'; сохранение пишет туда.</translation>
    </message>
    <message>
        <source>Select SCADA directory</source>
        <translation>Выбрать директорию SCADA</translation>
    </message>
    <message>
        <source>Config (*.xls)</source>
        <translation>Конфигурация (*.xls)</translation>
    </message>
    <message>
        <source>Ini templates (*.ini)</source>
        <translation>Несколько шаблонов ini (*.ini)</translation>
    </message>
    <message>
        <source>Device %1 already exists, replace?</source>
        <translation>Устрйоство %1 уже есть, заменить?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>TagSync</source>
        <translation>TagSync</translation>
    </message>
    <message>
        <source>Redundancy</source>
        <translation>Резервирование</translation>
    </message>
    <message>
        <source>Software logic</source>
        <translation>Программная логика</translation>
    </message>
    <message>
        <source>Could not create the staging folder for the upload.</source>
        <translation>Не удалось создать временную папку для выгрузки.</translation>
    </message>
    <message>
        <source>Controller %1: its &quot;os&quot; and &quot;arch&quot; parameters must not be empty nor name a path; it gets no installation row.</source>
        <translation>Контроллер %1: параметры &quot;os&quot; и &quot;arch&quot; не должны быть пустыми или содержать путь; строка установки не создана.</translation>
    </message>
</context>
<context>
    <name>TableFilter</name>
    <message>
        <source>Search:</source>
        <translation>Поиск:</translation>
    </message>
</context>
<context>
    <name>ProjectCreate</name>
    <message>
        <source>ProjectCreate</source>
        <translation>Создание проекта</translation>
    </message>
    <message>
        <source>Project Desc:</source>
        <translation>Описание проекта:</translation>
    </message>
    <message>
        <source>Project path:</source>
        <translation>Путь проекта:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>ProjectCreateWidget</name>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Directory is not empty!</source>
        <translation>Директорий не пустой!</translation>
    </message>
    <message>
        <source>Project path is empty!</source>
        <translation>Путь проекта не задан!</translation>
    </message>
</context>
<context>
    <name>ProjectPropertyDialog</name>
    <message>
        <source>ProjectPropertyDialog</source>
        <translation>Диалог свойств проекта</translation>
    </message>
    <message>
        <source>Project Desc:</source>
        <translation>Описание проекта:</translation>
    </message>
</context>
<context>
    <name>CommandWidget</name>
    <message>
        <source>Configuration update</source>
        <translation>Обновить конфигурацию</translation>
    </message>
    <message>
        <source>Configuration or templates is not valid, export anyway?</source>
        <translation>Конфигурация или шаблоны не валидны, все равно выгрузить?</translation>
    </message>
    <message>
        <source>Configuration upload</source>
        <translation>Выгрузка конфигурации</translation>
    </message>
    <message>
        <source>Upload configuration to PLC &apos;%1&apos;</source>
        <translation>Выгрузка конфигурации в контроллер &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Generate state file (persistent tag values on PLC will be reset)</source>
        <translation>Формировать state (сохранённые значения тегов на контроллере будут сброшены)</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Выгрузить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Configuration export failed</source>
        <translation>Экспорт конфигурации не удался</translation>
    </message>
    <message>
        <source>Could not determine IP of PLC.</source>
        <translation>Невозможно определить IP-адрес выбранного PLC.</translation>
    </message>
    <message>
        <source>Nothing to upload to PLC.</source>
        <translation>Нет файлов для закачки.</translation>
    </message>
    <message>
        <source>Download configuration</source>
        <translation>Скачать конфигурацию</translation>
    </message>
    <message>
        <source>Broadcast</source>
        <translation>Широковещательный</translation>
    </message>
    <message>
        <source>Debug configuration</source>
        <translation>Отладка конфигурации</translation>
    </message>
    <message>
        <source>Unknown transfer kind %1 (ftpRegime): nothing is transferred.</source>
        <translation>Неизвестный способ передачи %1 (ftpRegime): ничего не передаётся.</translation>
    </message>
    <message>
        <source>Skipped: %1</source>
        <translation>Пропущено: %1</translation>
    </message>
    <message>
        <source>master</source>
        <translation>основной</translation>
    </message>
    <message>
        <source>reserve</source>
        <translation>резерв</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Directory is not empty! Overwrite?</source>
        <translation>Папка не пустая! Затереть?</translation>
    </message>
    <message>
        <source>Directory &apos;%1&apos; can not be cleared.</source>
        <translation>Папку &apos;%1&apos; нельзя очистить.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Could not retrieve configuration archive from device.</source>
        <translation>Не получается скачать архив конфигурации с устройства.</translation>
    </message>
</context>
<context>
    <name>PackageInstallWidget</name>
    <message>
        <source>Firmware check and update</source>
        <translation>Проверка обновлений ПО и его обновление</translation>
    </message>
    <message>
        <source>Check versions</source>
        <translation>Проверить версии</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Установить обновления</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Could not find any Velmar version at %1</source>
        <translation>Не удается найти версию Velmar в %1</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>Ошибка сети</translation>
    </message>
    <message>
        <source>Error while connecting to %1.</source>
        <translation>Ошибка при подключении к %1.</translation>
    </message>
    <message>
        <source>No transfer for the transfer kind %1.</source>
        <translation>Нет передачи файлов для вида передачи %1.</translation>
    </message>
    <message>
        <source>No shell for the shell kind %1.</source>
        <translation>Нет оболочки для вида оболочки %1.</translation>
    </message>
</context>
<context>
    <name>TagsListWidget</name>
    <message>
        <source>Go to table</source>
        <translation>Перейти в таблицу</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>decimal</source>
        <translation>Десятичные</translation>
    </message>
    <message>
        <source>hexadecimal</source>
        <translation>Шестнадцатиричные</translation>
    </message>
    <message>
        <source>binary</source>
        <translation>Двоичные</translation>
    </message>
    <message>
        <source>Acknowledge all</source>
        <translation>Квитировать всё</translation>
    </message>
    <message>
        <source>Enable logging iec104</source>
        <translation>Включить логирование iec104</translation>
    </message>
    <message>
        <source>Enable logging TagSync</source>
        <translation>Включить логирование TagSync</translation>
    </message>
    <message>
        <source>Clear logs</source>
        <translation>Очистить лог</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Устройство:</translation>
    </message>
    <message>
        <source>Tag:</source>
        <translation>Тег:</translation>
    </message>
</context>
<context>
    <name>TableViewCSV</name>
    <message>
        <source>Save to Excel</source>
        <translation>Сохранить в Excel</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Toggle persistent manual input</source>
        <translation>Переключить ручной ввод без сброса</translation>
    </message>
    <message>
        <source>Set random values, cyclic</source>
        <translation>Ген. случ. знач. тега, цикл</translation>
    </message>
    <message>
        <source>Set random all items, cyclic</source>
        <translation>Ген. случ. знач. всех тегов, цикл</translation>
    </message>
    <message>
        <source>Stop gen random values</source>
        <translation>Остановить генерацию случ. чисел</translation>
    </message>
    <message>
        <source>Toggle impulse manual input</source>
        <translation>Переключить импульчный ручной ввод</translation>
    </message>
    <message>
        <source>Report (*.csv)</source>
        <translation>Отчет (*.csv)</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>Сохранить отчёт</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Invalid selected area, need select Manual Input column</source>
        <translation>Неверное выделение области, необходимо выделение столбца ручного ввода</translation>
    </message>
</context>
<context>
    <name>ProtocolManagementWidget</name>
    <message>
        <source>Protocol / interface / device</source>
        <translation>Протокол / интерфейс / устройство</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>Пауза всех</translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation>Продолжить все</translation>
    </message>
    <message>
        <source>Not connected to Velmar server via gRPC</source>
        <translation>Нет подключения к серверу Velmar по gRPC</translation>
    </message>
    <message>
        <source>Failed to get protocols</source>
        <translation>Не удалось получить протоколы</translation>
    </message>
    <message>
        <source>Registered protocols: %1</source>
        <translation>Зарегистрировано протоколов: %1</translation>
    </message>
    <message>
        <source>Failed to get interfaces of %1</source>
        <translation>Не удалось получить интерфейсы %1</translation>
    </message>
    <message>
        <source>Failed to get devices of %1</source>
        <translation>Не удалось получить устройства %1</translation>
    </message>
    <message>
        <source>%1  [%2, %3 dev]</source>
        <translation>%1  [%2, %3 устр.]</translation>
    </message>
    <message>
        <source>%1  [%2]</source>
        <translation>%1  [%2]</translation>
    </message>
    <message>
        <source>Select an interface or device</source>
        <translation>Выберите интерфейс или устройство</translation>
    </message>
    <message>
        <source>Resumed</source>
        <translation>Продолжено</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Приостановлено</translation>
    </message>
    <message>
        <source>Operation failed</source>
        <translation>Операция не выполнена</translation>
    </message>
    <message>
        <source>Select a protocol or interface</source>
        <translation>Выберите протокол или интерфейс</translation>
    </message>
    <message>
        <source>Resumed all devices: %1</source>
        <translation>Продолжено устройств: %1</translation>
    </message>
    <message>
        <source>Paused all devices: %1</source>
        <translation>Приостановлено устройств: %1</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Соединение потеряно</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>running</source>
        <translation>работает</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>приостановлен</translation>
    </message>
</context>
<context>
    <name>ConfigurationDebugWidget</name>
    <message>
        <source>Debug configuration</source>
        <translation>Отладка конфигурации</translation>
    </message>
    <message>
        <source>Tags list</source>
        <translation>Список тегов</translation>
    </message>
    <message>
        <source>Tags log</source>
        <translation>Журнал тегов</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Debug logs</source>
        <translation>Отладочные журналы</translation>
    </message>
    <message>
        <source>Device control</source>
        <translation>Управление устройством</translation>
    </message>
    <message>
        <source>Modbus client</source>
        <translation>Клиент Modbus</translation>
    </message>
    <message>
        <source>Modbus emulator</source>
        <translation>Эмулятор Modbus</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>PLC Diagnostic</source>
        <translation>Диагностика ПЛК</translation>
    </message>
    <message>
        <source>Protocol management</source>
        <translation>Управление протоколами</translation>
    </message>
    <message>
        <source>Config: Ready</source>
        <translation>Конфигурация: готова</translation>
    </message>
    <message>
        <source>Config: Updating...</source>
        <translation>Конфигурация: обновление...</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Пуск</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Start Velmar protocols</source>
        <translation>Запустить протоколы Velmar</translation>
    </message>
    <message>
        <source>Stop Velmar protocols</source>
        <translation>Остановить протоколы Velmar</translation>
    </message>
    <message>
        <source>Pause Velmar protocols</source>
        <translation>Приостановить протоколы Velmar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Visible headers:</source>
        <translation>Видимые столбцы:</translation>
    </message>
    <message>
        <source>104 settings:</source>
        <translation>Настройки 104:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>GI interval:</source>
        <translation>Период общего опроса:</translation>
    </message>
    <message>
        <source>View settings</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Show integers how: </source>
        <translation>Целые числа показывать как: </translation>
    </message>
    <message>
        <source>Telecontrol</source>
        <translation>Телеуправление</translation>
    </message>
    <message>
        <source>Send command</source>
        <translation>Отправить команду</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Адрес:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Значение:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Тип:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Длительность:</translation>
    </message>
    <message>
        <source>no</source>
        <translation>нет</translation>
    </message>
    <message>
        <source>short pulse</source>
        <translation>короткий импульс</translation>
    </message>
    <message>
        <source>long pulse</source>
        <translation>длинный импульс</translation>
    </message>
    <message>
        <source>persistent</source>
        <translation>постоянная</translation>
    </message>
    <message>
        <source>gRPC Test</source>
        <translation>Проверка gRPC</translation>
    </message>
    <message>
        <source>gRPC Port:</source>
        <translation>Порт gRPC:</translation>
    </message>
    <message>
        <source>Test gRPC SayHello</source>
        <translation>Проверить gRPC SayHello</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Not connected to Velmar server via gRPC</source>
        <translation>Нет подключения к серверу Velmar по gRPC</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>Are you sure you want to stop Velmar?</source>
        <translation>Вы уверены, что хотите остановить Velmar?</translation>
    </message>
    <message>
        <source>Failed to start Velmar</source>
        <translation>Не удалось запустить Velmar</translation>
    </message>
    <message>
        <source>Failed to pause Velmar</source>
        <translation>Не удалось приостановить Velmar</translation>
    </message>
    <message>
        <source>Failed to stop Velmar</source>
        <translation>Не удалось остановить Velmar</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Остановлен</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Работает</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Приостановлен</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Нет связи</translation>
    </message>
    <message>
        <source>gRPC Test Success</source>
        <translation>Проверка gRPC выполнена</translation>
    </message>
    <message>
        <source>Response from server:
%1</source>
        <translation>Ответ сервера:
%1</translation>
    </message>
    <message>
        <source>gRPC Test Failed</source>
        <translation>Проверка gRPC не удалась</translation>
    </message>
    <message>
        <source>gRPC Exception</source>
        <translation>Исключение gRPC</translation>
    </message>
    <message>
        <source>Debug logs are disabled in PLC conf.</source>
        <translation>Отладочные журналы отключены в конфигурации ПЛК.</translation>
    </message>
</context>
</TS>
