// The project's reports and lookups: health checks, activity and search, and
// the refresh buttons of the operations panels.

import type { WorkbenchActions } from '@folioxen/application';
import type { ActionContext } from './context.ts';
import { readCommand } from './steps.ts';

export function reportActions(context: ActionContext): WorkbenchActions {
  /** A refresh button: a reload that shows the load's own notices, after the button's. */
  const refresh = (notice: string) => () => {
    context.reload('load');
    context.setNotice(notice);
  };
  return {
    runHealthCheck: () => readCommand(context, 'get_project_health_workspace', '已通过本地命令运行项目健康检查。'),
    showHealthCheck: (checkId) => context.setNotice(`正在查看健康检查 ${checkId}。`),
    showActivityItem: (activityId) =>
      readCommand(context, 'get_project_activity_workspace', `已通过本地命令读取活动 ${activityId}。`, { limit: 100 }),
    searchProject: (query) =>
      readCommand(context, 'search_project', `已通过本地命令搜索：${query}。`, { query, limit: 20 }),
    openSearchResult: (resultId) => context.setNotice(`正在打开搜索结果 ${resultId}。`),
    refreshGatewayOperations: refresh('已重新检查Provider Gateway连接状态。'),
    refreshReleaseReadiness: refresh('已刷新发布前质量总控状态。'),
    refreshLaunchHandoff: refresh('已刷新生产发布交接包。'),
  };
}
