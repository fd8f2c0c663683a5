#!/usr/bin/env python3
"""The layering check on small trees: what it lets through and what it names."""

import pathlib
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def offences_of(self, files):
        """The offences found in a tree of files {path under src/: text}, as "path:line: ..."
        with the path relative to src/."""
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root) / "src"
            for name, text in files.items():
                path = src / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            return [o.replace(str(src) + "/", "") for o in check_layers.offences(src)]

    def test_includes_of_a_layer_and_the_ones_below_it_pass(self):
        rows = [
            ("paths/a.cpp", '#include "messages/message_catalogue.h"\n#include "platform/os/os.h"\n'),
            ("commands/a.cpp", '#include "transfer/transfer_engine.h"\n#include <string>\n'),
            ("platform/desktop/a.h", '#include <QTimer>\n#include "transfer/update_timer.h"\n'),
            ("dialogs/a.cpp", '#include "platform/desktop/design_metrics.h"\n#include <QtWidgets/QDialog>\n'),
            ("app/a.cpp", '#include "dialogs/about_box.h"\n#include "app/b.h"\n'),
            ("tray/a.cpp", '#include "b.h"\n'),  # beside the file
            ("tray/b.h", "#pragma once\n"),
            ("tray/c.cpp", '// #include "app/x.h" in a comment is no include\n'),
        ]
        for name, text in rows:
            with self.subTest(name=name):
                self.assertEqual(self.offences_of({name: text}), [])

    def test_each_offence_is_named_with_its_file_and_line(self):
        rows = [
            ("messages/a.cpp", "#include <string>\n#include <QString>\n",
             "messages/a.cpp:2: messages includes <QString>: a core layer includes no Qt header"),
            ("paths/a.h", "#pragma once\n\n  #  include <QtCore/QObject>\n",
             "paths/a.h:3: paths includes <QtCore/QObject>: a core layer includes no Qt header"),
            ("tray/a.cpp", "#include <qtimer.h>\n",
             "tray/a.cpp:1: tray includes <qtimer.h>: a core layer includes no Qt header"),
            ("transfer/a.cpp", '#include "dialogs/about_box.h"\n',
             'transfer/a.cpp:1: transfer includes "dialogs/about_box.h": a core layer includes no GUI layer'),
            ("platform/os/a.cpp", '#include "paths/path_string.h"\n',
             'platform/os/a.cpp:1: platform/os includes "paths/path_string.h": paths is a layer above platform/os'),
            ("transfer/a.cpp", '#include "commands/prompts.h"\n',
             'transfer/a.cpp:1: transfer includes "commands/prompts.h": commands is a layer above transfer'),
            ("platform/desktop/a.cpp", '#include "dialogs/dialog_layout.h"\n',
             'platform/desktop/a.cpp:1: platform/desktop includes "dialogs/dialog_layout.h": dialogs is a layer above platform/desktop'),
            ("dialogs/a.cpp", '#include "app/nestwick_app_form.h"\n',
             'dialogs/a.cpp:1: dialogs includes "app/nestwick_app_form.h": app is a layer above dialogs'),
            ("widgets/a.cpp", "int x;\n",
             "widgets/a.cpp:1: widgets/a.cpp is in no layer; add its folder to the layers"),
        ]
        for name, text, offence in rows:
            with self.subTest(name=name, offence=offence):
                self.assertEqual(self.offences_of({name: text}), [offence])


if __name__ == "__main__":
    unittest.main()
