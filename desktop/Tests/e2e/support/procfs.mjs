// Processes as /proc shows them: whether they live, what they were started
// with, which services a host started, what they listen on, their memory.
import fs from 'node:fs';

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`);
  } catch {
    return null;
  }
}

// The fields of /proc/<pid>/stat that the checks here read, or null when
// the process is gone or a zombie. The command name (the kernel keeps 15
// characters) may hold spaces and parentheses: it ends at the last ')'.
function liveStat(pid) {
  const raw = readProc(pid, 'stat');
  if (!raw) return null;
  const stat = raw.toString();
  const close = stat.lastIndexOf(')');
  const fields = stat.slice(close + 2).split(' ');
  if (fields[0] === 'Z' || fields[0] === 'X') return null;
  return { comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(fields[1]), start: Number(fields[19]) };
}

// Alive and not yet a zombie.
export function processAlive(pid) {
  return liveStat(pid) !== null;
}

// Gone altogether: exited and reaped by its parent.
export function processReaped(pid) {
  return !fs.existsSync(`/proc/${pid}`);
}

export function processInfo(pid) {
  const cmdline = readProc(pid, 'cmdline');
  const environ = readProc(pid, 'environ');
  if (!cmdline || !environ) return null;
  const env = {};
  for (const entry of environ.toString().split('\0')) {
    const eq = entry.indexOf('=');
    if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
  }
  return { pid, argv: cmdline.toString().split('\0').filter(Boolean), env };
}

export function allPids() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// Live processes other than this one whose environment passes `match`.
export function processesWhere(match) {
  const found = [];
  for (const pid of allPids()) {
    if (pid === process.pid || !processAlive(pid)) continue;
    const info = processInfo(pid);
    if (info && match(info.env)) found.push(info);
  }
  return found;
}

// Local service processes started for the host with this pid: the host hands
// its pid to the service in MAROVEL_DESKTOP_PARENT_PID, which survives the
// service being re-parented after the host is gone.
export function servicesOf(hostPid) {
  return processesWhere((env) => env.MAROVEL_DESKTOP_PARENT_PID === String(hostPid));
}

// The TCP port a process listens on at 127.0.0.1, or null.
export function listeningPort(pid) {
  const inodes = new Set();
  let fds = [];
  try {
    fds = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return null;
  }
  for (const fd of fds) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const table = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1);
  for (const line of table) {
    const cols = line.trim().split(/\s+/);
    if (cols.length < 10) continue;
    const [address, portHex] = cols[1].split(':');
    if (address === '0100007F' && cols[3] === '0A' && inodes.has(cols[9])) return parseInt(portHex, 16);
  }
  return null;
}

// The resident memory of a process in KiB: now (VmRSS) and at its peak (VmHWM).
export function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), hwm: field('VmHWM') };
}

export const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// Sends `signal` to every pid, skipping those already gone.
export function signalAll(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

// The web processes of the host with this pid, oldest first: descendants
// (through the sandbox) with the command name "WebKitWebProces" (the kernel
// keeps 15 characters). The youngest serves the page shown now.
export function webProcessesOf(hostPid) {
  const parent = new Map();
  const info = new Map();
  for (const pid of allPids()) {
    const stat = liveStat(pid);
    if (!stat) continue;
    parent.set(pid, stat.ppid);
    info.set(pid, stat);
  }
  const found = [];
  for (const [pid, { comm, start }] of info) {
    if (comm !== 'WebKitWebProces') continue;
    for (let p = parent.get(pid); p > 1; p = parent.get(p)) {
      if (p === hostPid) {
        found.push({ pid, start });
        break;
      }
    }
  }
  return found.sort((a, b) => a.start - b.start || a.pid - b.pid);
}

// WebKit's network processes of the host with this pid: its own live
// children with the command name "WebKitNetworkPr" (the kernel keeps 15
// characters).
export function networkProcessesOf(hostPid) {
  const found = [];
  for (const pid of allPids()) {
    const stat = liveStat(pid);
    if (stat && stat.ppid === hostPid && stat.comm === 'WebKitNetworkPr') found.push(pid);
  }
  return found;
}
