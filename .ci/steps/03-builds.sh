#!/usr/bin/env bash
# Builds: the tool and its tests, natively, warnings as errors; the later steps build what else they read.
# needs: cmake g++ make /usr/include/gtest/gtest.h
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
native_build
