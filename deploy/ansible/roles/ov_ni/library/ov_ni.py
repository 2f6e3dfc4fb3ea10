#!/usr/bin/python3
# The role's task names this action, which runs on the controller (action_plugins/ov_ni.py);
# this file names it as a module too, for the tools that look for one (ansible-lint).

DOCUMENTATION = r"""
module: ov_ni
short_description: Installs or removes ov_ni for all users (the role's action, run on the controller)
description:
  - The role ov_ni's one task; its options are the role's variables, described in its README.md.
"""
