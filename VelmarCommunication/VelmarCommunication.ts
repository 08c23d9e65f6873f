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
</TS>
