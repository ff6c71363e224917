@echo off
rem qxnightly.cmd: the night's run of qxkit on Windows, for a single-node
rem board. It counts the transfer list, moves the counted list aside and
rem publishes the bulletin; it stops at the first failure with status 1, so
rem that a list whose count failed stays in place and is counted the next
rem night. The programs are the ones beside this script.
rem
rem GTPATH names the host's directory. Set it for the whole machine, the
rem scheduled task included, from an administrator's console:
rem     setx /M GTPATH C:\BBS
rem The bulletin, the board's name on it, the archive of counted lists and
rem the log are set below.
setlocal
if not defined GTPATH (
    >&2 echo qxnightly: GTPATH is not set
    exit /b 1
)
set BULLETIN=%GTPATH%\BULL.TXT
set BOARD=THE BOARD
set ARCHIVE=%GTPATH%\OLD
set LOG=%GTPATH%\QXKIT.LOG

if not exist "%GTPATH%\GT_XMIT.LST" exit /b 0
if not exist "%ARCHIVE%\" mkdir "%ARCHIVE%"
if errorlevel 1 exit /b 1
>>"%LOG%" echo %DATE% %TIME% counting %GTPATH%\GT_XMIT.LST
"%~dp0qxcount.exe" >>"%LOG%"
if errorlevel 1 exit /b 1
rem qxcount may end its output without a line end.
>>"%LOG%" echo.

rem The counted list is kept as GT_XMIT.LST.1, .2, ...: the first number that
rem no earlier list has.
set N=1
:next
if exist "%ARCHIVE%\GT_XMIT.LST.%N%" (
    set /a N+=1
    goto next
)
move "%GTPATH%\GT_XMIT.LST" "%ARCHIVE%\GT_XMIT.LST.%N%" >nul
if errorlevel 1 exit /b 1
>>"%LOG%" echo %DATE% %TIME% counted, moved to %ARCHIVE%\GT_XMIT.LST.%N%
"%~dp0qxranks.exe" "%BULLETIN%" "n:%BOARD%" >>"%LOG%"
if errorlevel 1 exit /b 1
>>"%LOG%" echo %DATE% %TIME% published %BULLETIN%
