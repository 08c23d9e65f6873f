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
    <name>ModbusServerWidget</name>
    <message>
        <source>Use RTU emulation</source>
        <translation>Использовать эмуляцию RTU</translation>
    </message>
    <message>
        <source>int</source>
        <translation>int</translation>
    </message>
    <message>
        <source>uint</source>
        <translation>uint</translation>
    </message>
    <message>
        <source>float</source>
        <translation>float</translation>
    </message>
    <message>
        <source>Decimal</source>
        <translation>Десятичный</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Шестнадцатеричный</translation>
    </message>
    <message>
        <source>Binary</source>
        <translation>Двоичный</translation>
    </message>
    <message>
        <source>Logging enabled</source>
        <translation>Логирование включено</translation>
    </message>
    <message>
        <source>Generate from config</source>
        <translation>Сгенерировать из конфигурации</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Выключена</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Случайно</translation>
    </message>
    <message>
        <source>Increment</source>
        <translation>Инкремент</translation>
    </message>
    <message>
        <source>Extra settings</source>
        <translation>Расширенная настройка</translation>
    </message>
    <message>
        <source>Generation:</source>
        <translation>Генерация:</translation>
    </message>
    <message>
        <source>Increment:</source>
        <translation>Инкремент:</translation>
    </message>
    <message>
        <source>Listen</source>
        <translation>Запустить</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <source>Stop all</source>
        <translation>Остановить все</translation>
    </message>
    <message>
        <source>Interfaces setup:</source>
        <translation>Настройка интерфейсов:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Delete all</source>
        <translation>Удалить все</translation>
    </message>
    <message>
        <source>Client setup:</source>
        <translation>Настройка устройства:</translation>
    </message>
    <message>
        <source>Device address:</source>
        <translation>Адрес станции:</translation>
    </message>
    <message>
        <source>maximum PDU address:</source>
        <translation>Максимальный адрес PDU:</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Название:</translation>
    </message>
    <message>
        <source>Add tag</source>
        <translation>Добавить тег</translation>
    </message>
    <message>
        <source>Remove tag</source>
        <translation>Удалить тег</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Registers</source>
        <translation>Регистры</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Логи</translation>
    </message>
    <message>
        <source>Clear logs</source>
        <translation>Очистить лог</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ОШИБКА</translation>
    </message>
    <message>
        <source>Already exists in list</source>
        <translation>Уже существует в списке</translation>
    </message>
</context>
<context>
    <name>ModbusTagsModel</name>
    <message>
        <source>Id</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер байт</translation>
    </message>
    <message>
        <source>Bit #</source>
        <translation>№ бита</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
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
<context>
    <name>VelmarCommandContainer</name>
    <message>
        <source>Check Velmar run</source>
        <translation>Проверить, запущен ли Velmar</translation>
    </message>
    <message>
        <source>View logs</source>
        <translation>Просмотр событий</translation>
    </message>
    <message>
        <source>Stop Velmar</source>
        <translation>Остановить Velmar</translation>
    </message>
    <message>
        <source>Start Velmar</source>
        <translation>Запустить Velmar</translation>
    </message>
    <message>
        <source>Restart device</source>
        <translation>Перезапустить устройство</translation>
    </message>
    <message>
        <source>Get system time</source>
        <translation>Получить системное время</translation>
    </message>
    <message>
        <source>Set system time</source>
        <translation>Установить системное время</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Пользовательская команда</translation>
    </message>
    <message>
        <source>Download file</source>
        <translation>Скачать файл</translation>
    </message>
    <message>
        <source>Upload file</source>
        <translation>Закачать файл</translation>
    </message>
    <message>
        <source>Get fatal logs</source>
        <translation>Получить аварийный журнал</translation>
    </message>
    <message>
        <source>Clear fatal logs</source>
        <translation>Очистить аварийный журнал</translation>
    </message>
    <message>
        <source>Yes, running</source>
        <translation>Да, запущен</translation>
    </message>
    <message>
        <source>No, stopped</source>
        <translation>Нет, остановлен</translation>
    </message>
    <message>
        <source>Result ok.</source>
        <translation>Результат успешен.</translation>
    </message>
    <message>
        <source>No crashes exists.</source>
        <translation>Аварийных журналов не найдено.</translation>
    </message>
</context>
<context>
    <name>AbstractRemoteWidget</name>
    <message>
        <source>Connection failed.</source>
        <translation>Не удалось подключиться.</translation>
    </message>
    <message>
        <source>Remote server error.</source>
        <translation>Удаленная ошибка сервера.</translation>
    </message>
    <message>
        <source>Local application error.</source>
        <translation>Локальная ошибка.</translation>
    </message>
    <message>
        <source>Done sucessfully.</source>
        <translation>Успешно выполнено.</translation>
    </message>
    <message>
        <source>Save journal</source>
        <translation>Сохранить журнал</translation>
    </message>
    <message>
        <source>Journals (*.log)</source>
        <translation>Журналы (*.log)</translation>
    </message>
    <message>
        <source>No shell for the shell kind %1.</source>
        <translation>Нет оболочки для вида оболочки %1.</translation>
    </message>
    <message>
        <source>No transfer for the transfer kind %1.</source>
        <translation>Нет передачи файлов для вида передачи %1.</translation>
    </message>
</context>
<context>
    <name>RemoteNetworkWidget</name>
    <message>
        <source>Set Device network options</source>
        <translation>Записать в устройство</translation>
    </message>
    <message>
        <source>Get Device network options</source>
        <translation>Получить настройки из устройства</translation>
    </message>
    <message>
        <source>Show logs</source>
        <translation>Показать логи</translation>
    </message>
    <message>
        <source>Reboot device</source>
        <translation>Перезагрузить устройство</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>error while executing command:</source>
        <translation>Ошибка во время выполнения команды:</translation>
    </message>
    <message>
        <source>error while reading network configuration!</source>
        <translation>Ошибка во время чтения конфигурации сети!</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Успешно завершено</translation>
    </message>
    <message>
        <source>Network configuration successfully written.</source>
        <translation>Конфигурация сети успешно применена.</translation>
    </message>
    <message>
        <source>Device need reboot to apply settings.</source>
        <translation>Перезагрузите устройство для применения настроек.</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ОШИБКА</translation>
    </message>
    <message>
        <source>Interface list is empty, nothing to generate</source>
        <translation>Список интерфейсов пуст, нечего создавать.</translation>
    </message>
    <message>
        <source>Failed to write file %1</source>
        <translation>Ошибка при записи файла %1</translation>
    </message>
</context>
<context>
    <name>RemoteShellWidget</name>
    <message>
        <source>Local file:</source>
        <translation>Локальный файл:</translation>
    </message>
    <message>
        <source>Remote:</source>
        <translation>Удалённый:</translation>
    </message>
    <message>
        <source>To date:</source>
        <translation>До даты:</translation>
    </message>
    <message>
        <source>Period:</source>
        <translation>За период:</translation>
    </message>
    <message>
        <source>Records:</source>
        <translation>Кол-во записей:</translation>
    </message>
    <message>
        <source>Minute</source>
        <translation>Минута</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Час</translation>
    </message>
    <message>
        <source>3 Hours</source>
        <translation>Три часа</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Сутки</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Неделя</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>Выполнить</translation>
    </message>
    <message>
        <source>Execute command:</source>
        <translation>Выполнение команды:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save to file</source>
        <translation>Сохранить в файл</translation>
    </message>
    <message>
        <source>The controller has no upload base folder (moxaupdPathUploadBin): nothing was sent.</source>
        <translation>У контроллера не задан базовый каталог загрузки (moxaupdPathUploadBin): команда не отправлена.</translation>
    </message>
</context>
</TS>
