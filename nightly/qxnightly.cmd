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
rem Set them for the whole machine, the scheduled task included, from an
rem administrator's console:  setx /M GTPATH C:\BBS
setlocal
if not defined GTPATH (
    >&2 echo qxnightly: GTPATH is not set
    exit /b 1
)
if not defined QXBULLETIN set QXBULLETIN=%GTPATH%\BULL.TXT
if not defined QXARCHIVE set QXARCHIVE=%GTPATH%\OLD
if not defined QXLOG set QXLOG=%GTPATH%\QXKIT.LOG

if not exist "%GTPATH%\GT_XMIT.LST" exit /b 0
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

if defined QXBOARD (
    "%~dp0qxranks.exe" "%QXBULLETIN%" "n:%QXBOARD%" >>"%QXLOG%"
) else (
    "%~dp0qxranks.exe" "%QXBULLETIN%" >>"%QXLOG%"
)
if errorlevel 1 exit /b 1
>>"%QXLOG%" echo %DATE% %TIME% published %QXBULLETIN%
