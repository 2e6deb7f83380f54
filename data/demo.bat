@echo off
rem Runs the QZ demonstration macro on the sample images.
qz demo.mac
