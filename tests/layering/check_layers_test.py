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
            ("core/paths/a.cpp", '#include "messages/message_catalogue.h"\n#include "os/os.h"\n'),
            ("core/commands/a.cpp", '#include "transfer/transfer_engine.h"\n#include <string>\n'),
            ("gui/desktop/a.h", '#include <QTimer>\n#include "transfer/update_timer.h"\n'),
            ("gui/dialogs/a.cpp", '#include "desktop/design_metrics.h"\n#include <QtWidgets/QDialog>\n'),
            ("gui/app/a.cpp", '#include "dialogs/about_box.h"\n#include "app/b.h"\n'),
            ("core/tray/a.cpp", '#include "b.h"\n'),  # beside the file
            ("core/tray/b.h", "#pragma once\n"),
            ("core/tray/c.cpp", '// #include "app/x.h" in a comment is no include\n'),
        ]
        for name, text in rows:
            with self.subTest(name=name):
                self.assertEqual(self.offences_of({name: text}), [])

    def test_each_offence_is_named_with_its_file_and_line(self):
        rows = [
            ("core/messages/a.cpp", "#include <string>\n#include <QString>\n",
             "core/messages/a.cpp:2: messages includes <QString>: a core layer includes no Qt header"),
            ("core/paths/a.h", "#pragma once\n\n  #  include <QtCore/QObject>\n",
             "core/paths/a.h:3: paths includes <QtCore/QObject>: a core layer includes no Qt header"),
            ("core/tray/a.cpp", "#include <qtimer.h>\n",
             "core/tray/a.cpp:1: tray includes <qtimer.h>: a core layer includes no Qt header"),
            ("core/transfer/a.cpp", '#include "dialogs/about_box.h"\n',
             'core/transfer/a.cpp:1: transfer includes "dialogs/about_box.h": a core layer includes no GUI layer'),
            ("core/os/a.cpp", '#include "paths/path_string.h"\n',
             'core/os/a.cpp:1: os includes "paths/path_string.h": paths is a layer above os'),
            ("core/transfer/a.cpp", '#include "commands/prompts.h"\n',
             'core/transfer/a.cpp:1: transfer includes "commands/prompts.h": commands is a layer above transfer'),
            ("gui/desktop/a.cpp", '#include "dialogs/dialog_layout.h"\n',
             'gui/desktop/a.cpp:1: desktop includes "dialogs/dialog_layout.h": dialogs is a layer above desktop'),
            ("gui/dialogs/a.cpp", '#include "app/nestwick_app_form.h"\n',
             'gui/dialogs/a.cpp:1: dialogs includes "app/nestwick_app_form.h": app is a layer above dialogs'),
            ("gui/widgets/a.cpp", "int x;\n",
             "gui/widgets/a.cpp:1: gui/widgets/a.cpp is in no layer; add its folder to the layers"),
            ("core/desktop/a.cpp", "int x;\n",
             "core/desktop/a.cpp:1: core/desktop/a.cpp is in no layer; add its folder to the layers"),
            ("core/settings/a.cpp", '#include "transfer/sync_record.h"\n',
             'core/settings/a.cpp:1: settings includes "transfer/sync_record.h": transfer is a layer above settings'),
        ]
        for name, text, offence in rows:
            with self.subTest(name=name, offence=offence):
                self.assertEqual(self.offences_of({name: text}), [offence])


if __name__ == "__main__":
    unittest.main()
