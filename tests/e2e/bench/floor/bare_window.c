// The floor of the workspace benchmark: a bare WebKitGTK window, set up as the program sets up
// its own (one web context with the document-viewer cache model, one view, the same display),
// showing a trivial page. It prints the milliseconds from its process start to main, to GTK
// ready, to the view made and to the page's first frame; then, once the page has settled, the
// proportional memory of itself and of the WebKit processes below it.
// Run by run-floor.sh; WebKitWebDriver can drive it as it drives the program.
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

// Milliseconds since the kernel started this process (its start time is kept in clock ticks).
static double ms_since_start(void) {
  char buf[4096] = {0};
  FILE* f = fopen("/proc/self/stat", "r");
  size_t n = f ? fread(buf, 1, sizeof buf - 1, f) : 0;
  if (f) fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  unsigned long long start = 0;
  int field = 3;
  char* save = NULL;
  for (char* tok = p ? strtok_r(p + 2, " ", &save) : NULL; tok; tok = strtok_r(NULL, " ", &save), field++) {
    if (field == 22) {
      start = strtoull(tok, NULL, 10);
      break;
    }
  }
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6 - start * 1000.0 / sysconf(_SC_CLK_TCK);
}

// One line of a process's memory summary ("Pss:", "Private_Dirty:", ...), in KiB.
static long rollup_kib(int pid, const char* key) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  long kib = 0;
  const size_t len = strlen(key);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, len) == 0) kib = atol(line + len);
  fclose(f);
  return kib;
}

static long pss_kib(int pid) { return rollup_kib(pid, "Pss:"); }

// PSS splits the libraries' pages among every process that maps them, other programs' too:
// the memory a process alone holds is steadier to compare.
static long private_kib(int pid) { return rollup_kib(pid, "Private_Clean:") + rollup_kib(pid, "Private_Dirty:"); }

static gboolean report_memory(gpointer data) {
  (void)data;
  long total = pss_kib(getpid()), private_total = private_kib(getpid());
  printf("floor memory: bare window %ld MiB", total / 1024);
  DIR* proc = opendir("/proc");
  for (struct dirent* e; proc && (e = readdir(proc));) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    char path[64], stat[1024] = {0};
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) continue;
    size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = 0;
    char* close = strrchr(stat, ')');
    int ppid = 0;
    char state;
    if (!close || sscanf(close + 2, "%c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
    long kib = pss_kib(pid);
    total += kib;
    private_total += private_kib(pid);
    *close = 0;
    printf(", %s %ld MiB", strchr(stat, '(') + 1, kib / 1024);
  }
  if (proc) closedir(proc);
  printf("; total %ld MiB PSS, %ld MiB private\n", total / 1024, private_total / 1024);
  fflush(stdout);
  if (!getenv("FLOOR_STAY")) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_first_frame(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm, (void)result, (void)data;
  printf("floor first frame: %.0f ms after process start\n", ms_since_start());
  fflush(stdout);
  const char* settle = getenv("FLOOR_SETTLE_S");
  g_timeout_add_seconds(settle ? (guint)atoi(settle) : 3, report_memory, NULL);
}

static WebKitWebView* on_create_view(WebKitAutomationSession* session, gpointer data) {
  (void)session, (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context, (void)data;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

int main(int argc, char** argv) {
  printf("floor main: %.0f ms after process start\n", ms_since_start());
  gtk_init(&argc, &argv);
  printf("floor gtk ready: %.0f ms\n", ms_since_start());
  const gboolean automation = getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::painted", G_CALLBACK(on_first_frame), NULL);
  webkit_user_content_manager_register_script_message_handler(ucm, "painted");
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                      "is-controlled-by-automation", automation, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // The second frame callback runs once the first frame with the page's content is out.
  webkit_web_view_load_html(view,
                            "<!doctype html><body><div class=tree-row>floor</div><script>"
                            "requestAnimationFrame(() => requestAnimationFrame(() =>"
                            " window.webkit.messageHandlers.painted.postMessage(1)));</script>",
                            "about:blank");
  printf("floor view made: %.0f ms\n", ms_since_start());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
