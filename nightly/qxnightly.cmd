@echo off
rem qxnightly.cmd: the night's run of qxkit on Windows, for a board of one
rem node or several. It counts each node's transfer list and the board logs
rem of its SOURCE lines, moves each counted list aside, merges the nodes,
rem takes a snapshot of each database it wrote, publishes the bulletin and
rem writes the report page, as the Linux job qxkit-nightly does. It stops at the first failure with status 1, so
rem that a list whose count failed stays in place and is counted the next
rem night. The programs are the ones beside this script.
rem
rem GTPATH names the host's directory. These variables, all optional,
rem change what is in brackets:
rem   QXBULLETIN  the bulletin file               [%GTPATH%\BULL.TXT]
rem   QXBOARD     the board's name on the bulletin [none: no From line]
rem   QXARCHIVE   the folder of the counted lists  [%GTPATH%\OLD]
rem   QXLOG       the log of every run             [%GTPATH%\QXKIT.LOG]
rem   QXCONF      the settings file                [%GTPATH%\QXKIT.CONF, when there]
rem Set them for the whole machine, the scheduled task included, from an
rem administrator's console:  setx /M GTPATH C:\BBS
rem
rem The settings file holds NAME=value lines with the names of the Linux
rem job's configuration (lines starting with # are passed over):
rem   NODE=C:\BBS\NODE2   a node, one line each (list the same folders in
rem                       GT_DWNLD.LST); without NODE lines GTPATH is the node
rem   BULLETIN, BOARD     as QXBULLETIN and QXBOARD, which they replace
rem   PUBLISH             node or totals [totals with NODE lines, else node]
rem   ARCHIVE             the folder of the counted lists inside each node [OLD]
rem   LOG                 as QXLOG
rem   SNAPSHOT            yes or no: a snapshot of each database written [yes]
rem   HISTORY_DIR         the folder of the snapshots beside each database [history]
rem   KEEP_DAILY, KEEP_WEEKLY, KEEP_MONTHLY   the snapshots kept [qxdb's]
rem   REPORT              the report page to write [none]
rem   PERIOD              Nd, week, month or since:YYYY-MM-DD [all time]
rem   MOVEMENT            yes or no: each file's move [no]
rem   TOP                 the number of files, 1 to 1000 [10]
rem   FORMAT              cp437, ansi, pipe, ctrl-a, pcboard or wildcat [cp437]
rem   TEMPLATE, TEMPLATE_ENCODING, TEMPLATE_CODES   the board's own art
rem   DESCRIBE=C:\BBS\FILES\GAMES   a file area, one line each, in the order
rem                       searched: its FILES.BBS and archives describe the
rem                       files of the report and of a bulletin from a
rem                       template or in a FORMAT other than cp437
rem   SOURCE=mystic:C:\mystic\logs\node*.log   a board's download logs, one
rem                       line each, KIND:PATTERN (KIND synchronet, mystic,
rem                       enigma, wwiv, renegade or xmit; PATTERN a folder of
rem                       daily logs, a log or a pattern of logs): counted
rem                       with qxdb count into the database of the NODE line
rem                       above it (GTPATH's without NODE lines) after its
rem                       transfer list, each log from where the last count
rem                       of it stopped
rem With PERIOD, MOVEMENT=yes, TOP, FORMAT or TEMPLATE the bulletin is qxdb
rem top's, published through the same gate as qxranks'. A value may not hold
rem the characters ! % ^ & | < > or a double quote.
setlocal EnableExtensions
if not defined GTPATH (
    >&2 echo qxnightly: GTPATH is not set
    exit /b 1
)
set "QXHOST=%GTPATH%"
set "QXBIN=%~dp0"
set QXBAD=
set QXNODES=0
set QXDESCRIBE=
set QXSOURCES=0
for %%K in (BULLETIN BOARD PUBLISH ARCHIVE LOG SNAPSHOT HISTORY_DIR KEEP_DAILY KEEP_WEEKLY KEEP_MONTHLY REPORT PERIOD MOVEMENT TOP FORMAT TEMPLATE TEMPLATE_ENCODING TEMPLATE_CODES) do set "QX_%%K="

set "QXSETTINGS=%QXCONF%"
if not defined QXSETTINGS if exist "%QXHOST%\QXKIT.CONF" set "QXSETTINGS=%QXHOST%\QXKIT.CONF"
if not defined QXSETTINGS goto settings_read
if not exist "%QXSETTINGS%" (
    >&2 echo qxnightly: cannot read the settings %QXSETTINGS%
    exit /b 1
)
for /f "usebackq eol=# tokens=1,* delims==" %%A in ("%QXSETTINGS%") do (
    set "QXNAME=%%A"
    set "QXVALUE=%%B"
    call :setting
)
:settings_read
if defined QXBAD exit /b 1

rem The settings, with the variables' and the defaults where none is given.
if not defined QX_BULLETIN set "QX_BULLETIN=%QXBULLETIN%"
if not defined QX_BULLETIN set "QX_BULLETIN=%QXHOST%\BULL.TXT"
if not defined QX_BOARD set "QX_BOARD=%QXBOARD%"
if not defined QX_LOG set "QX_LOG=%QXLOG%"
if not defined QX_LOG set "QX_LOG=%QXHOST%\QXKIT.LOG"
if not defined QX_SNAPSHOT set QX_SNAPSHOT=yes
if not defined QX_HISTORY_DIR set QX_HISTORY_DIR=history
rem (Each block below ends at its closing parenthesis, with no "else":
rem wine's cmd would give an "else" to an "if" inside the block.)
set QXMULTI=yes
if %QXNODES% == 0 set QXMULTI=
if not defined QXMULTI (
    set QXNODES=1
    set "QXNODE_1=%QXHOST%"
)
if not defined QX_PUBLISH if defined QXMULTI set QX_PUBLISH=totals
if not defined QX_PUBLISH set QX_PUBLISH=node
set "LOG=%QX_LOG%"
call :check_settings
if defined QXBAD exit /b 1

set QXWRITTEN=0
rem A loop of labels, not of for: a failed count stops the night, and wine's
rem cmd does not leave a for loop at exit /b.
set QXI=0
:count_next
set /a QXI+=1
if %QXI% GTR %QXNODES% goto counted
call set "QXN=%%QXNODE_%QXI%%%"
call :count_node
if errorlevel 1 exit /b 1
call :count_sources
if errorlevel 1 exit /b 1
goto count_next
:counted
rem One node and nothing counted: nothing is new, as ever.
if not defined QXMULTI if %QXWRITTEN% == 0 exit /b 0
if defined QXMULTI call :merge
if errorlevel 1 exit /b 1
if not %QX_SNAPSHOT% == yes goto snapshots_taken
rem A loop of labels, not of for: a failed snapshot stops the night, and
rem wine's cmd does not leave a for loop at exit /b.
set QXI=0
:snapshot_next
set /a QXI+=1
if %QXI% GTR %QXWRITTEN% goto snapshots_taken
call set "QXDB=%%QXWRITTEN_%QXI%%%"
call :snapshot
if errorlevel 1 exit /b 1
goto snapshot_next
:snapshots_taken
call :publish
if errorlevel 1 exit /b 1
if defined QX_REPORT call :report
if errorlevel 1 exit /b 1
exit /b 0

rem One line of the settings file, NAME and value in QXNAME and QXVALUE:
rem the blanks around both and every double quote left out. (The parts of
rem a value are taken with %...%, which every cmd reads, not with !...!.)
:setting
if defined QXVALUE set "QXVALUE=%QXVALUE:"=%"
for /f "tokens=*" %%X in ("%QXNAME%") do set "QXNAME=%%X"
:setting_name
if "%QXNAME:~-1%" == " " (
    set "QXNAME=%QXNAME:~0,-1%"
    goto setting_name
)
if not defined QXVALUE goto setting_named
for /f "tokens=*" %%X in ("%QXVALUE%") do set "QXVALUE=%%X"
:setting_value
if "%QXVALUE:~-1%" == " " (
    set "QXVALUE=%QXVALUE:~0,-1%"
    goto setting_value
)
:setting_named
if /i "%QXNAME%" == "NODE" (
    set /a QXNODES+=1
    call set "QXNODE_%%QXNODES%%=%QXVALUE%"
    exit /b 0
)
if /i "%QXNAME%" == "DESCRIBE" (
    set QXDESCRIBE=%QXDESCRIBE% --describe "%QXVALUE%"
    exit /b 0
)
if /i "%QXNAME%" == "SOURCE" (
    set /a QXSOURCES+=1
    call set "QXSOURCE_%%QXSOURCES%%=%QXVALUE%"
    call set "QXSOURCE_NODE_%%QXSOURCES%%=%QXNODES%"
    exit /b 0
)
for %%K in (BULLETIN BOARD PUBLISH ARCHIVE LOG SNAPSHOT HISTORY_DIR KEEP_DAILY KEEP_WEEKLY KEEP_MONTHLY REPORT PERIOD MOVEMENT TOP FORMAT TEMPLATE TEMPLATE_ENCODING TEMPLATE_CODES) do (
    if /i "%QXNAME%" == "%%K" (
        set "QX_%%K=%QXVALUE%"
        exit /b 0
    )
)
>&2 echo qxnightly: %QXSETTINGS%: unknown setting %QXNAME%
set QXBAD=1
exit /b 0

rem Every setting checked before anything is counted, as the Linux job
rem checks them; each problem is named.
:check_settings
set "QXIN=%QXSETTINGS%"
if not defined QXIN set "QXIN=the settings"
call :one_of SNAPSHOT "yes no" "yes or no"
call :one_of PUBLISH "node totals" "node or totals"
if "%QX_PUBLISH%" == "totals" if not defined QXMULTI call :problem "PUBLISH=totals needs NODE lines: totals are merged from nodes"
if defined QX_MOVEMENT call :one_of MOVEMENT "yes no" "yes or no"
if defined QX_FORMAT call :one_of FORMAT "cp437 ansi pipe ctrl-a pcboard wildcat" "cp437, ansi, pipe, ctrl-a, pcboard or wildcat"
if defined QX_FORMAT if defined QX_TEMPLATE call :problem "FORMAT and TEMPLATE cannot both be set: the template is the bulletin's form"
if defined QX_TEMPLATE_ENCODING call :one_of TEMPLATE_ENCODING "cp437 utf-8 utf8" "cp437 or utf-8"
if defined QX_TEMPLATE_CODES call :one_of TEMPLATE_CODES "ansi pipe ctrl-a pcboard wildcat" "ansi, pipe, ctrl-a, pcboard or wildcat"
if not defined QX_TEMPLATE goto checked_template
if not exist "%QX_TEMPLATE%" (
    >&2 echo qxnightly: cannot read the template %QX_TEMPLATE%
    set QXBAD=1
)
:checked_template
if not defined QX_TOP goto checked_top
call :whole "%QX_TOP%" 1 1000
if errorlevel 1 call :problem "TOP must be a number of files from 1 to 1000, not %QX_TOP%"
:checked_top
if defined QX_KEEP_DAILY call :keep KEEP_DAILY "%QX_KEEP_DAILY%"
if defined QX_KEEP_WEEKLY call :keep KEEP_WEEKLY "%QX_KEEP_WEEKLY%"
if defined QX_KEEP_MONTHLY call :keep KEEP_MONTHLY "%QX_KEEP_MONTHLY%"
if not defined QX_PERIOD goto checked_period
call :period "%QX_PERIOD%"
if errorlevel 1 call :problem "PERIOD must be Nd (1 to 3650000 days), week, month or since:YYYY-MM-DD, not %QX_PERIOD%"
:checked_period
rem The code page 437 bulletin is qxranks' page and shows no descriptions.
set QXDESCRIBED=
if defined QX_TEMPLATE set QXDESCRIBED=yes
if defined QX_FORMAT if not "%QX_FORMAT%" == "cp437" set QXDESCRIBED=yes
if defined QXDESCRIBE if not defined QXDESCRIBED if not defined QX_REPORT call :problem "DESCRIBE needs TEMPLATE, a FORMAT other than cp437, or REPORT: the bulletin of qxranks shows no descriptions"
call :check_sources
rem Every night would fail, or say nothing, without the snapshots.
if not "%QX_SNAPSHOT%" == "no" exit /b 0
if defined QX_PERIOD call :problem "PERIOD needs SNAPSHOT=yes: a period is counted from the snapshots"
if "%QX_MOVEMENT%" == "yes" call :problem "MOVEMENT=yes needs SNAPSHOT=yes: the moves are told from the snapshots"
if defined QX_REPORT call :problem "REPORT needs SNAPSHOT=yes: the report is made from the snapshots"
exit /b 0

:problem
>&2 echo qxnightly: %QXIN%: %~1
set QXBAD=1
exit /b 0

rem one_of NAME "VALUES" "TOLD": the setting QX_NAME is one of VALUES.
:one_of
call set "QXONE=%%QX_%~1%%"
for %%V in (%~2) do if "%QXONE%" == "%%V" exit /b 0
call :problem "%~1 must be %~3, not %QXONE%"
exit /b 0

:keep
call :whole %2 0 999999999
if errorlevel 1 call :problem "%~1 must be a number of snapshots, not %~2"
exit /b 0

rem whole TEXT LOW HIGH: TEXT is a whole number from LOW to HIGH (leading
rem zeros allowed, as qxdb takes them); its digits without them in QXDIGITS.
:whole
set "QXDIGITS=%~1"
if not defined QXDIGITS exit /b 1
for /f "delims=0123456789" %%X in ("%QXDIGITS%") do exit /b 1
:whole_zeros
if "%QXDIGITS:~0,1%" == "0" if not "%QXDIGITS%" == "0" (
    set "QXDIGITS=%QXDIGITS:~1%"
    goto whole_zeros
)
if not "%QXDIGITS:~9%" == "" exit /b 1
if %QXDIGITS% lss %~2 exit /b 1
if %QXDIGITS% gtr %~3 exit /b 1
exit /b 0

rem period TEXT: Nd (1 to 3650000), week, month or since:YYYY-MM-DD, a day
rem of the calendar.
:period
set "QXP=%~1"
if "%QXP%" == "week" exit /b 0
if "%QXP%" == "month" exit /b 0
if not "%QXP:~0,6%" == "since:" goto period_days
call :calendar_day "%QXP:~6%"
if errorlevel 1 exit /b 1
exit /b 0
:period_days
if not "%QXP:~-1%" == "d" exit /b 1
call :whole "%QXP:~0,-1%" 1 3650000
if errorlevel 1 exit /b 1
exit /b 0

:calendar_day
set "QXD=%~1"
if not "%QXD:~10%" == "" exit /b 1
if not "%QXD:~4,1%%QXD:~7,1%" == "--" exit /b 1
call :whole "%QXD:~0,4%" 1 9999
if errorlevel 1 exit /b 1
set QXYEAR=%QXDIGITS%
call :whole "%QXD:~5,2%" 1 12
if errorlevel 1 exit /b 1
set QXMONTH=%QXDIGITS%
set QXLAST=31
for %%M in (4 6 9 11) do if %QXMONTH% == %%M set QXLAST=30
if not %QXMONTH% == 2 goto calendar_day_of_month
rem February: 29 days in a leap year.
set QXLAST=28
set /a QXBY4=QXYEAR %% 4
set /a QXBY100=QXYEAR %% 100
set /a QXBY400=QXYEAR %% 400
if %QXBY4% == 0 if not %QXBY100% == 0 set QXLAST=29
if %QXBY400% == 0 set QXLAST=29
:calendar_day_of_month
call :whole "%QXD:~8,2%" 1 %QXLAST%
if errorlevel 1 exit /b 1
exit /b 0

rem count_node: counts the transfer list of the node QXN names, then moves
rem it into its archive folder as GT_XMIT.LST.1, .2, ...: the first number
rem that no earlier list has.
:count_node
if not exist "%QXN%\" (
    call :fail "the node directory %QXN% does not exist"
    exit /b 1
)
if not exist "%QXN%\GT_XMIT.LST" (
    >>"%LOG%" echo %DATE% %TIME% %QXN%: no transfer list, nothing to count
    exit /b 0
)
set "QXA=%QXN%\OLD"
if defined QXARCHIVE if not defined QXMULTI set "QXA=%QXARCHIVE%"
if defined QX_ARCHIVE set "QXA=%QXN%\%QX_ARCHIVE%"
if not exist "%QXA%\" mkdir "%QXA%"
if not exist "%QXA%\" (
    call :fail "cannot make the archive folder %QXA%"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% counting %QXN%\GT_XMIT.LST
set "GTPATH=%QXN%"
"%QXBIN%qxcount.exe" >>"%LOG%"
set QXSTATUS=%errorlevel%
set "GTPATH=%QXHOST%"
rem qxcount may end its output without a line end.
>>"%LOG%" echo.
if not %QXSTATUS% == 0 (
    call :fail "counting %QXN%\GT_XMIT.LST failed (status %QXSTATUS%); it stays in place and was not counted"
    exit /b 1
)
set QXNUMBER=1
:count_node_number
if exist "%QXA%\GT_XMIT.LST.%QXNUMBER%" (
    set /a QXNUMBER+=1
    goto count_node_number
)
move "%QXN%\GT_XMIT.LST" "%QXA%\GT_XMIT.LST.%QXNUMBER%" >nul
if errorlevel 1 (
    call :fail "%QXN%\GT_XMIT.LST was counted but cannot be moved to %QXA%\GT_XMIT.LST.%QXNUMBER%: move it away before the next run, or it is counted again"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% counted, moved to %QXA%\GT_XMIT.LST.%QXNUMBER%
set /a QXWRITTEN+=1
call set "QXWRITTEN_%%QXWRITTEN%%=%QXN%\GT_DWNLD.DBS"
exit /b 0

:merge
>>"%LOG%" echo %DATE% %TIME% merging the nodes of %QXHOST%\GT_DWNLD.LST
pushd "%QXHOST%"
"%QXBIN%qxmerge.exe" >>"%LOG%"
set QXSTATUS=%errorlevel%
popd
if not %QXSTATUS% == 0 (
    call :fail "merging into %QXHOST%\GT_DWNLD.TOT failed (status %QXSTATUS%)"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% merged into %QXHOST%\GT_DWNLD.TOT
set /a QXWRITTEN+=1
call set "QXWRITTEN_%%QXWRITTEN%%=%QXHOST%\GT_DWNLD.TOT"
exit /b 0

rem snapshot: of the database QXDB names, into HISTORY_DIR beside it; status
rem 1 of qxdb (the snapshot taken, old ones not all pruned) is told, and the
rem run goes on. Status 2 with qxdb's refusal of a snapshot dated after
rem today (a clock that ran fast took it) stops the night, saying so.
:snapshot
for %%F in ("%QXDB%") do set "QXDIR=%%~dpF%QX_HISTORY_DIR%"
set QXKEEP=
if defined QX_KEEP_DAILY set "QXKEEP=%QXKEEP% --keep-daily %QX_KEEP_DAILY%"
if defined QX_KEEP_WEEKLY set "QXKEEP=%QXKEEP% --keep-weekly %QX_KEEP_WEEKLY%"
if defined QX_KEEP_MONTHLY set "QXKEEP=%QXKEEP% --keep-monthly %QX_KEEP_MONTHLY%"
set "QXOUT=%TEMP%\qxnightly-%RANDOM%.txt"
>>"%LOG%" echo %DATE% %TIME% taking a snapshot of %QXDB%
"%QXBIN%qxdb.exe" --db "%QXDB%" snapshot --dir "%QXDIR%" %QXKEEP% >"%QXOUT%" 2>&1
set QXSTATUS=%errorlevel%
type "%QXOUT%" >>"%LOG%"
set QXFUTURE=
if %QXSTATUS% == 2 findstr /c:"): no snapshot taken (--force takes it all the same)" "%QXOUT%" >nul
if %QXSTATUS% == 2 if not errorlevel 1 set QXFUTURE=yes
del "%QXOUT%"
if not defined QXFUTURE goto snapshot_pruned
>&2 echo qxnightly: the snapshot of %QXDB% was refused, as a snapshot dated after today is in its history; nothing was published: move that snapshot aside, or take tonight's with qxdb snapshot --force
>>"%LOG%" echo %DATE% %TIME% FAILED: the snapshot of %QXDB% was refused, as a snapshot dated after today is in its history; nothing was published: move that snapshot aside, or take tonight's with qxdb snapshot --force
exit /b 1
:snapshot_pruned
if not %QXSTATUS% == 1 goto snapshot_status
>&2 echo qxnightly: the snapshot of %QXDB% was taken, but the old snapshots could not all be pruned; the run goes on
>>"%LOG%" echo %DATE% %TIME% WARNING: the snapshot of %QXDB% was taken, but the old snapshots could not all be pruned
exit /b 0
:snapshot_status
if not %QXSTATUS% == 0 (
    call :fail "the snapshot of %QXDB% failed (status %QXSTATUS%)"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% snapshot of %QXDB% taken
exit /b 0

rem The bulletin: qxranks' page, or qxdb top's when a setting asks for what
rem only it draws; "no new downloads" is no failure, the bulletin is current.
:publish
set "QXOUT=%TEMP%\qxnightly-%RANDOM%.txt"
set QXBYDB=
for %%K in (TEMPLATE PERIOD TOP FORMAT) do if defined QX_%%K set QXBYDB=yes
if "%QX_MOVEMENT%" == "yes" set QXBYDB=yes
if defined QXBYDB goto publish_by_qxdb
set QXARGS="%QX_BULLETIN%"
if defined QX_BOARD set QXARGS=%QXARGS% "n:%QX_BOARD%"
if "%QX_PUBLISH%" == "totals" set QXARGS=%QXARGS% t
>>"%LOG%" echo %DATE% %TIME% publishing the %QX_PUBLISH% bulletin %QX_BULLETIN%
"%QXBIN%qxranks.exe" %QXARGS% >"%QXOUT%" 2>&1
set QXSTATUS=%errorlevel%
set "QXCURRENT=No new downloads, bulletin does not need updating."
goto published
:publish_by_qxdb
set QXARGS=top --publish --output "%QX_BULLETIN%"
set QXFORM=cp437
if defined QX_FORMAT set "QXFORM=%QX_FORMAT%"
if not defined QX_TEMPLATE set QXARGS=%QXARGS% --format %QXFORM%
if defined QX_TEMPLATE set QXARGS=%QXARGS% --template "%QX_TEMPLATE%"
if defined QX_TEMPLATE_ENCODING set QXARGS=%QXARGS% --template-encoding %QX_TEMPLATE_ENCODING%
if defined QX_TEMPLATE_CODES set QXARGS=%QXARGS% --template-codes %QX_TEMPLATE_CODES%
if defined QX_TOP set QXARGS=%QXARGS% --top %QX_TOP%
if defined QX_PERIOD set QXARGS=%QXARGS% --period %QX_PERIOD%
if "%QX_MOVEMENT%" == "yes" set QXARGS=%QXARGS% --movement
set QXARGS=%QXARGS% --dir "%QXHOST%\%QX_HISTORY_DIR%"
if defined QX_BOARD set QXARGS=%QXARGS% --name "%QX_BOARD%"
if "%QX_PUBLISH%" == "totals" set QXARGS=%QXARGS% --totals
if defined QXDESCRIBED set QXARGS=%QXARGS%%QXDESCRIBE%
>>"%LOG%" echo %DATE% %TIME% publishing the %QX_PUBLISH% bulletin %QX_BULLETIN%: qxdb %QXARGS%
"%QXBIN%qxdb.exe" %QXARGS% >"%QXOUT%" 2>&1
set QXSTATUS=%errorlevel%
set "QXCURRENT=qxdb: no new downloads, bulletin does not need updating"
:published
type "%QXOUT%" >>"%LOG%"
set QXSAME=
if %QXSTATUS% == 2 findstr /c:"%QXCURRENT%" "%QXOUT%" >nul
if %QXSTATUS% == 2 if not errorlevel 1 set QXSAME=yes
del "%QXOUT%"
if not defined QXSAME goto publish_status
>>"%LOG%" echo %DATE% %TIME% nothing new to publish: %QX_BULLETIN% is current
exit /b 0
:publish_status
if not %QXSTATUS% == 0 (
    call :fail "publishing %QX_BULLETIN% failed (status %QXSTATUS%)"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% published %QX_BULLETIN%
exit /b 0

rem The report page of the published database, from its snapshots.
:report
set "QXDB=%QXHOST%\GT_DWNLD.DBS"
if "%QX_PUBLISH%" == "totals" set "QXDB=%QXHOST%\GT_DWNLD.TOT"
set QXARGS=--db "%QXDB%" report --dir "%QXHOST%\%QX_HISTORY_DIR%" --output "%QX_REPORT%"
if defined QX_BOARD set QXARGS=%QXARGS% --name "%QX_BOARD%"
set QXARGS=%QXARGS%%QXDESCRIBE%
>>"%LOG%" echo %DATE% %TIME% writing the report %QX_REPORT% of %QXDB%
"%QXBIN%qxdb.exe" %QXARGS% >>"%LOG%" 2>&1
if errorlevel 1 (
    call :fail "writing the report %QX_REPORT% failed"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% wrote the report %QX_REPORT%
exit /b 0

rem The SOURCE lines of the settings, each checked before anything is
rem counted: a kind of log, a pattern that is a folder or lies in one, and
rem with NODE lines a NODE line above it, whose database it is counted into.
:check_sources
set QXJ=0
:check_source_next
set /a QXJ+=1
if %QXJ% GTR %QXSOURCES% exit /b 0
call set "QXSOURCE=%%QXSOURCE_%QXJ%%%"
call set "QXOF=%%QXSOURCE_NODE_%QXJ%%%"
call :split_source
set QXKNOWN=
for %%K in (synchronet mystic enigma wwiv renegade xmit) do if "%QXKIND%" == "%%K" set QXKNOWN=yes
if not defined QXKNOWN (
    call :problem "SOURCE must be KIND:PATTERN, KIND synchronet, mystic, enigma, wwiv, renegade or xmit, not %QXSOURCE%"
    goto check_source_next
)
set QXFOLDER=
if defined QXPATTERN for /f "delims=" %%P in ("%QXPATTERN%") do set "QXFOLDER=%%~dpP"
if defined QXPATTERN if exist "%QXPATTERN%\" set "QXFOLDER=%QXPATTERN%\"
if not defined QXFOLDER goto check_source_missing
if exist "%QXFOLDER%" goto check_source_node
:check_source_missing
call :problem "the folder of the logs of SOURCE=%QXSOURCE% does not exist"
:check_source_node
if defined QXMULTI if "%QXOF%" == "0" call :problem "SOURCE=%QXSOURCE% comes before every NODE line: put it after its node's"
goto check_source_next

rem A SOURCE line's KIND:PATTERN, QXSOURCE, into QXKIND and QXPATTERN.
:split_source
set QXKIND=
set QXPATTERN=
for /f "tokens=1,* delims=:" %%K in ("%QXSOURCE%") do (
    set "QXKIND=%%K"
    set "QXPATTERN=%%L"
)
exit /b 0

rem count_sources: qxdb count of each SOURCE line of the node QXN (number
rem QXI) into its database, after its transfer list; each log is read from
rem where the last count of it stopped, so nothing moves it aside.
:count_sources
set QXJ=0
:count_source_next
set /a QXJ+=1
if %QXJ% GTR %QXSOURCES% exit /b 0
call set "QXOF=%%QXSOURCE_NODE_%QXJ%%%"
if defined QXMULTI if not "%QXOF%" == "%QXI%" goto count_source_next
call set "QXSOURCE=%%QXSOURCE_%QXJ%%%"
call :count_source
if errorlevel 1 exit /b 1
goto count_source_next

rem Status 1 of qxdb count, a folder or pattern that names no log yet,
rem counts nothing and the run goes on; any other failure stops the night.
:count_source
call :split_source
>>"%LOG%" echo %DATE% %TIME% %QXN%: counting the %QXKIND% logs %QXPATTERN%
"%QXBIN%qxdb.exe" --db "%QXN%\GT_DWNLD.DBS" count --from %QXKIND% "%QXPATTERN%" >>"%LOG%" 2>&1
set QXSTATUS=%errorlevel%
if not %QXSTATUS% == 1 goto count_source_status
>&2 echo qxnightly: the %QXKIND% logs %QXPATTERN% are none yet (qxdb count found no log); the run goes on
>>"%LOG%" echo %DATE% %TIME% WARNING: the %QXKIND% logs %QXPATTERN% are none yet (qxdb count found no log)
exit /b 0
:count_source_status
if not %QXSTATUS% == 0 (
    call :fail "counting the %QXKIND% logs %QXPATTERN% failed (status %QXSTATUS%); nothing of them was counted, the next run counts them"
    exit /b 1
)
>>"%LOG%" echo %DATE% %TIME% %QXN%: counted the %QXKIND% logs %QXPATTERN%
rem The database is written once in the night's list of those written.
call set "QXLAST=%%QXWRITTEN_%QXWRITTEN%%%"
if "%QXLAST%" == "%QXN%\GT_DWNLD.DBS" exit /b 0
set /a QXWRITTEN+=1
call set "QXWRITTEN_%%QXWRITTEN%%=%QXN%\GT_DWNLD.DBS"
exit /b 0

rem The reason of a failure, on standard error and in the log.
:fail
>&2 echo qxnightly: %~1
>>"%LOG%" echo %DATE% %TIME% FAILED: %~1
exit /b 0
