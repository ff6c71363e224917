@echo off
rem qxnightly.cmd: the night's run of qxkit on Windows, for a single-node
rem board. It counts the transfer list, moves the counted list aside and
rem publishes the bulletin; it stops at the first failure with status 1, so
rem that a list whose count failed stays in place and is counted the next
rem night. The programs are the ones beside this script.
rem
rem GTPATH names the host's directory. These settings, all optional, change
rem what is in brackets:
rem   QXBULLETIN  the bulletin file               [%GTPATH%\BULL.TXT]
rem   QXBOARD     the board's name on the bulletin [none: no From line]
rem   QXARCHIVE   the folder of the counted lists  [%GTPATH%\OLD]
rem   QXLOG       the log of every run             [%GTPATH%\QXKIT.LOG]
rem   QXSOURCES   a file of SOURCE=KIND:PATTERN lines, as qxkit.conf takes
rem               them: the download logs of board software, counted with
rem               qxdb count after the transfer list, each from where the
rem               last count stopped; lines starting with # are passed over
rem                                                 [none]
rem Set them for the whole machine, the scheduled task included, from an
rem administrator's console:  setx /M GTPATH C:\BBS
setlocal
set QXBIN=%~dp0
if not defined GTPATH (
    >&2 echo qxnightly: GTPATH is not set
    exit /b 1
)
if not defined QXBULLETIN set QXBULLETIN=%GTPATH%\BULL.TXT
if not defined QXARCHIVE set QXARCHIVE=%GTPATH%\OLD
if not defined QXLOG set QXLOG=%GTPATH%\QXKIT.LOG

if defined QXSOURCES (
    call :checksources
    if errorlevel 1 exit /b 1
)

set QXCOUNTED=
if not exist "%GTPATH%\GT_XMIT.LST" goto sources
if not exist "%QXARCHIVE%\" mkdir "%QXARCHIVE%"
if errorlevel 1 exit /b 1
>>"%QXLOG%" echo %DATE% %TIME% counting %GTPATH%\GT_XMIT.LST
"%~dp0qxcount.exe" >>"%QXLOG%"
if errorlevel 1 exit /b 1
rem qxcount may end its output without a line end.
>>"%QXLOG%" echo.

rem The counted list is kept as GT_XMIT.LST.1, .2, ...: the first number that
rem no earlier list has.
set N=1
:next
if exist "%QXARCHIVE%\GT_XMIT.LST.%N%" (
    set /a N+=1
    goto next
)
move "%GTPATH%\GT_XMIT.LST" "%QXARCHIVE%\GT_XMIT.LST.%N%" >nul
if errorlevel 1 exit /b 1
>>"%QXLOG%" echo %DATE% %TIME% counted, moved to %QXARCHIVE%\GT_XMIT.LST.%N%
set QXCOUNTED=1

:sources
if not defined QXSOURCES (
    if not defined QXCOUNTED exit /b 0
    goto publish
)
call :countsources
if errorlevel 1 exit /b 1
if defined QXCOUNTED goto publish
rem Without a list counted, the bulletin is made only when the logs brought
rem something new: the database's update flag says so.
call :due
if errorlevel 1 exit /b 0

:publish

if defined QXBOARD (
    "%~dp0qxranks.exe" "%QXBULLETIN%" "n:%QXBOARD%" >>"%QXLOG%"
) else (
    "%~dp0qxranks.exe" "%QXBULLETIN%" >>"%QXLOG%"
)
if errorlevel 1 exit /b 1
>>"%QXLOG%" echo %DATE% %TIME% published %QXBULLETIN%
exit /b 0

rem Each SOURCE line of QXSOURCES, checked before anything is counted: a
rem kind of log, and a pattern that is a folder or lies in one.
:checksources
if not exist "%QXSOURCES%" (
    >&2 echo qxnightly: cannot read the sources %QXSOURCES%
    exit /b 1
)
for /f "usebackq eol=# tokens=1,* delims==" %%a in ("%QXSOURCES%") do (
    if not "%%a"=="SOURCE" (
        >&2 echo qxnightly: %QXSOURCES%: not a SOURCE=KIND:PATTERN line: %%a=%%b
        exit /b 1
    )
    call :checksource "%%b"
    if errorlevel 1 exit /b 1
)
exit /b 0

rem A SOURCE line's KIND:PATTERN into QXKIND and QXPATTERN.
:split
set QXKIND=
set QXPATTERN=
for /f "tokens=1,* delims=:" %%k in ("%~1") do (
    set QXKIND=%%k
    set QXPATTERN=%%l
)
exit /b 0

:checksource
call :split "%~1"
for %%k in (synchronet mystic enigma wwiv renegade xmit) do if "%QXKIND%"=="%%k" goto checkpattern
>&2 echo qxnightly: %QXSOURCES%: SOURCE must be KIND:PATTERN, KIND synchronet, mystic, enigma, wwiv, renegade or xmit, not %~1
exit /b 1
:checkpattern
if not defined QXPATTERN goto nofolder
if exist "%QXPATTERN%\" exit /b 0
for %%p in ("%QXPATTERN%") do if exist "%%~dpp" exit /b 0
:nofolder
>&2 echo qxnightly: %QXSOURCES%: the folder of the logs of SOURCE=%~1 does not exist
exit /b 1

rem qxdb count of each SOURCE line into the database; status 1, a folder or
rem pattern of no log yet, counts nothing and the run goes on.
:countsources
for /f "usebackq eol=# tokens=1,* delims==" %%a in ("%QXSOURCES%") do (
    call :countsource "%%b"
    if errorlevel 1 exit /b 1
)
exit /b 0

:countsource
call :split "%~1"
>>"%QXLOG%" echo %DATE% %TIME% counting the %QXKIND% logs %QXPATTERN%
"%QXBIN%qxdb.exe" --db "%GTPATH%\GT_DWNLD.DBS" count --from %QXKIND% "%QXPATTERN%" >>"%QXLOG%" 2>&1
if errorlevel 2 exit /b 1
exit /b 0

rem Status 0 when the database's update flag is y: a bulletin is due.
:due
set QXFLAG=
for /f "skip=1 tokens=6 delims=	" %%f in ('""%QXBIN%qxdb.exe" --db "%GTPATH%\GT_DWNLD.DBS" header --format tsv"') do set QXFLAG=%%f
if "%QXFLAG%"=="y" exit /b 0
exit /b 1
