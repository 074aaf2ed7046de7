# Writes python_tree.json with Python's own json module (json.dumps, default escaping of
# non-ASCII text, indent 4): a device list as another program would write it.
import json

tree = [
    {
        "tag": "serbox",
        "params": {"name": "Z\u00fcrich \u2713", "rate": 9600, "ratio": 0.5, "on": True,
                   "skip": None, "list": [1, 2]},
        "buses": {"1": {"children": [{"tag": "modem", "params": {"baud": 300}}]}},
    },
    {"tag": "serbox", "children": [{"tag": "modem"}, {"tag": "modem", "params": {"baud": 1200}}]},
    {"tag": "nosuchkind", "params": {"x": 1}},
    {"tag": "_internal", "params": {"level": 3}},
    {"tag": "modem", "params": {"baud": -2.5e3}},
]

with open("python_tree.json", "w", encoding="utf-8") as f:
    f.write(json.dumps(tree, indent=4))
    f.write("\n")
