const root = document.getElementById('root');
const heading = document.createElement('h1');
heading.textContent = 'Folioxen Studio';
root.append(heading);
const status = document.createElement('p');
status.id = 'bridge-status';
status.textContent = globalThis.hostBridge ? '本地模式' : '演示模式';
root.append(status);
globalThis.fixtureStarted = true;
globalThis.hostBridge?.invoke('folioxen_list_recent_projects').then(
  (projects) => { status.textContent += ` · 最近项目 ${projects.length} 个`; },
  (error) => { status.textContent += ` · ${error}`; },
);
//# sourceMappingURL=index-abc123.js.map
