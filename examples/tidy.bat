@echo off
rem SPDX-License-Identifier: MIT
rem Tidies the collection in this folder and tells a failed run from a good one.
rem qxtidy ends with -1 when it fails; "if errorlevel 1" means "1 or more" and
rem would take that for success, so the test is on the exact value.
qxtidy
if %ERRORLEVEL% NEQ 0 (
    echo qxtidy failed with status %ERRORLEVEL%.
    exit /b 1
)
echo qxtidy finished.
